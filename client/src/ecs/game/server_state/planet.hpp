#pragma once
// Planets: one entity per planet, refreshed by each packet; they live until the game ends.

#include "client/resources.hpp"
#include "engine/ecs/ecs.hpp"
#include "model/model.hpp"
#include "model/universe.hpp"

namespace client::ecs::game::server_state::planet {

void handle_server_state_planets(
    engine::Commands commands, engine::Res<resources::ServerState> state,
    engine::Query<engine::Entity, const model::NetworkEntityId, engine::With<model::universe::Planet>> planets);

}  // namespace client::ecs::game::server_state::planet
