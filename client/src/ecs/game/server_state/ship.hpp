#pragma once
// Ships: one entity per ship the server reports, spawned once its user entity exists, updated by
// each packet (positions blended by `reconcile_position`), marked `Destroyed` when the server says
// so, expiring 5 s after the last update. The own ship carries `OwnShipEntity` and its gauges.

#include "client/components.hpp"
#include "client/resources.hpp"
#include "engine/ecs/ecs.hpp"
#include "model/faction.hpp"
#include "model/model.hpp"
#include "model/moving.hpp"
#include "model/ship.hpp"
#include "model/user.hpp"

namespace client::ecs::game::server_state {

// The position to use for an object at `local` that the server places at `server`, moving at
// speed factor `v`: a blend of at most a fifth towards the server while the two are closer than
// 100 × v, the server's position otherwise. All in 32-bit floating point.
model::moving::Position reconcile_position(model::moving::Position local, model::moving::Position server, float v);

}  // namespace client::ecs::game::server_state

namespace client::ecs::game::server_state::ship {

inline constexpr engine::Duration ship_lifetime{5, 0};

void handle_server_state_ships(
    engine::Commands commands, engine::Res<resources::ServerState> state,
    engine::Query<engine::Entity, const model::faction::Faction, const model::NetworkEntityId,
                  engine::Opt<const components::OwnUserEntity>, engine::With<model::user::Username>>
        users,
    engine::Query<engine::Entity, const model::Link, const model::NetworkEntityId, const model::ship::ShipType,
                  engine::Opt<const model::moving::Position>, engine::Opt<const model::ship::Docked>>
        ships);

}  // namespace client::ecs::game::server_state::ship
