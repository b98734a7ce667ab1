/*
 * Moves entities in the fixed step by passing their components to the movement rules and writing
 * the results back. Flight skips whatever has Docked or Orbit, which the other two systems handle.
 * Docking runs after flight, so a ship is placed from its carrier's position of the same step.
 */
#include "shared/movement.hpp"

#include <algorithm>

#include "model/resources.hpp"
#include "shared/movement_rules.hpp"

namespace shared::movement {

using engine::Entity;

void handle_undocked(engine::Res<engine::Time> time,
                     engine::Query<const Velocity, engine::Mut<Position>, engine::Mut<Direction>,
                                   engine::Without<model::ship::Docked>, engine::Without<model::ship::Orbit>>
                         entities) {
    const float dt = time->delta().as_secs_f32();
    for (auto [velocity, position, direction] : entities) {
        position.set(fly(*position, *direction, velocity, dt));
        // fly returns only a position; the heading keeps its value but is still flagged as changed
        // on each step.
        direction.set_changed();
    }
}

void handle_docks(engine::Query<Entity, const model::ship::Docked, engine::Mut<Position>, engine::Mut<Direction>>
                      docked,
                  engine::Query<const Position, const Direction, const model::ship::DockingBay,
                                engine::Without<model::ship::Docked>>
                      carriers) {
    for (auto [ship, dock, position, direction] : docked) {
        const auto carrier = carriers.get(dock.carrier);
        // The lookup fails when the carrier is gone or is itself docked, and the ship then stays
        // where it was. Leaving docked carriers out also keeps the entities read here apart from
        // those being written.
        if (!carrier) continue;
        const auto& [carrier_position, carrier_direction, bay] = *carrier;
        // The ship finds its slot by its own entity, and the same index picks the entry in
        // bay.positions. With a carrier heading of 0, a position entry of 1 puts the ship 600
        // units towards +x.
        const auto slot = std::find(bay.slots.begin(), bay.slots.end(), std::optional<Entity>(ship));
        if (slot == bay.slots.end()) continue;
        const auto index = static_cast<std::size_t>(slot - bay.slots.begin());
        // slots and positions are separate lists, so a slot without a matching position must not
        // be read.
        if (index >= bay.positions.size()) continue;
        const auto placed = dock_placement(carrier_position, carrier_direction, bay.positions[index]);
        position.set(placed.position);
        direction.set(placed.direction);
    }
}

void handle_orbit(engine::Commands commands, engine::Res<engine::Time> time,
                  engine::Query<Entity, const model::ship::Orbit, engine::Mut<Position>, engine::Mut<Direction>,
                                engine::Mut<Velocity>, engine::Without<model::universe::Planet>>
                      orbiting,
                  engine::Query<const Position, engine::With<model::universe::Planet>> planets) {
    const float dt = time->delta().as_secs_f32();
    for (auto [ship, orbit, position, direction, velocity] : orbiting) {
        const auto planet = planets.get(orbit.planet);
        if (!planet) {
            // Without Orbit the ship matches handle_undocked again, unless it is docked, and flies
            // straight on with its last heading and velocity.
            commands.entity(ship).remove<model::ship::Orbit>();
            continue;
        }
        const auto step = orbit_step(*position, *direction, std::get<0>(*planet), dt);
        position.set(step.position);
        direction.set(step.direction);
        // The orbit velocity of 2 equals 360 units per second in fly, the pace orbit_step uses, so
        // a ship leaving its orbit keeps its speed.
        velocity.set(step.velocity);
    }
}

void MovementPlugin::build(engine::App& app) const {
    app.init_resource<model::resources::ShipConfigurations>();
    app.add_systems(engine::FixedUpdate, handle_undocked)
        .add_systems(engine::FixedUpdate, engine::system(handle_docks).after(handle_undocked))
        .add_systems(engine::FixedUpdate, handle_orbit);
}

}  // namespace shared::movement
