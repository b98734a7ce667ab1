#pragma once
// Tractor and pressure beams: spawned with the server's remaining lifetime (never under 200 ms);
// known beams are changed in place, and only where the server changed them, so that their
// change marks mean something to the presentation.

#include "client/components.hpp"
#include "client/resources.hpp"
#include "engine/ecs/ecs.hpp"
#include "model/model.hpp"

namespace client::ecs::game::server_state::spatial_force {

void handle_server_state_spatial_force(
    engine::Commands commands, engine::ResMut<resources::ServerState> state,
    engine::Query<engine::Entity, engine::Mut<components::SpatialForceBeam>, engine::Mut<model::RemainingLifetime>,
                  const model::NetworkEntityId>
        beams);

}  // namespace client::ecs::game::server_state::spatial_force
