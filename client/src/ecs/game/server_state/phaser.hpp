#pragma once
// Phaser shots: spawned with the server's remaining lifetime (never under 200 ms), refreshed by
// each packet.

#include "client/components.hpp"
#include "client/resources.hpp"
#include "engine/ecs/ecs.hpp"
#include "model/model.hpp"

namespace client::ecs::game::server_state::phaser {

void handle_server_state_phaser(
    engine::Commands commands, engine::ResMut<resources::ServerState> state,
    engine::Query<engine::Entity, const model::NetworkEntityId, engine::With<components::Phaser>> phasers);

}  // namespace client::ecs::game::server_state::phaser
