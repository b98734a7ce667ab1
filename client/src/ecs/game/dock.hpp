#pragma once
// Docking: which starbase a ship reported docked sits at, and in which of its four slots.
//
// The server only flags a ship as docked. sync_docks keeps `Docked` on such ships (carrier and
// slot, chosen once from the ship's bearing relative to the carrier's heading) and `DockingBay`
// on carriers; the shared movement holds docked ships at their slots.

#include <cstdint>
#include <optional>

#include "engine/app/app.hpp"
#include "model/moving.hpp"
#include "model/ship.hpp"
#include "model/shipstatus.hpp"

namespace client::ecs::game::dock {

// Ships further than this from every starbase stay undocked.
inline constexpr float docking_range = 700.0f;

// The slot 0 to 3 of a ship at `ship` docked at a carrier at `carrier` heading `carrier_heading`
// (degrees, 0 = +y, clockwise): slot k is centred k x 90 degrees clockwise from the heading.
std::uint8_t docking_slot(model::moving::Position ship, model::moving::Position carrier, float carrier_heading);

void sync_docks(engine::Commands commands,
                engine::Query<engine::Entity, const model::shipstatus::ShipStatusSet,
                              engine::Opt<const model::moving::Position>, engine::Opt<const model::ship::Docked>>
                    ships,
                engine::Query<engine::Entity, const model::ship::ShipType, const model::moving::Position,
                              const model::moving::Direction, engine::Opt<const model::ship::DockingBay>>
                    carriers);

// Update stage while in Game.
struct DockPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game::dock
