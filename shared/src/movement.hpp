#pragma once
// MovementPlugin: moves the game server's objects between its updates, in every state and in
// the fixed step: free flight, docked ships at their carrier's slots, orbits around planets.
#include "engine/app/app.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/time/time.hpp"
#include "model/moving.hpp"
#include "model/ship.hpp"
#include "model/universe.hpp"

namespace shared::movement {

struct MovementPlugin {
    void build(engine::App& app) const;
};

// Flies every entity that is neither docked nor orbiting along its heading.
void handle_undocked(engine::Res<engine::Time> time,
                     engine::Query<const model::moving::Velocity, engine::Mut<model::moving::Position>,
                                   engine::Mut<model::moving::Direction>, engine::Without<model::ship::Docked>,
                                   engine::Without<model::ship::Orbit>>
                         entities);

// Places every docked ship at its slot of its carrier.
void handle_docks(engine::Query<engine::Entity, const model::ship::Docked, engine::Mut<model::moving::Position>,
                                engine::Mut<model::moving::Direction>>
                      docked,
                  engine::Query<const model::moving::Position, const model::moving::Direction,
                                const model::ship::DockingBay, engine::Without<model::ship::Docked>>
                      carriers);

// Moves every orbiting ship one step around its planet; drops the orbit of a vanished planet.
void handle_orbit(engine::Commands commands, engine::Res<engine::Time> time,
                  engine::Query<engine::Entity, const model::ship::Orbit, engine::Mut<model::moving::Position>,
                                engine::Mut<model::moving::Direction>, engine::Mut<model::moving::Velocity>,
                                engine::Without<model::universe::Planet>>
                      orbiting,
                  engine::Query<const model::moving::Position, engine::With<model::universe::Planet>> planets);

}  // namespace shared::movement
