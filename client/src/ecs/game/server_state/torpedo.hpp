#pragma once
// Torpedoes: spawned armed with the server's remaining lifetime (never under 200 ms), blended
// towards the server's position, marked `Destroyed` with their new status when they go off.

#include "client/resources.hpp"
#include "engine/ecs/ecs.hpp"
#include "model/model.hpp"
#include "model/moving.hpp"
#include "model/torpedo.hpp"

namespace client::ecs::game::server_state::torpedo {

// New torpedoes, phaser shots and beams that would live less than this many milliseconds are
// not spawned.
inline constexpr std::uint64_t min_spawn_lifetime_ms = 200;

void handle_server_state_torpedos(
    engine::Commands commands, engine::ResMut<resources::ServerState> state,
    engine::Query<engine::Entity, engine::Opt<const model::moving::Position>, const model::NetworkEntityId,
                  engine::With<model::torpedo::Torpedo>>
        torpedos);

}  // namespace client::ecs::game::server_state::torpedo
