#pragma once
// Users: one entity per user the server reports, renewed by each `Player` packet, expiring 10 s
// after the last; the one addressed to this client is the own user and sets `OwnId`.

#include "client/resources.hpp"
#include "engine/ecs/ecs.hpp"
#include "model/model.hpp"
#include "model/user.hpp"

namespace client::ecs::game::server_state::user {

inline constexpr engine::Duration user_lifetime{10, 0};

void handle_server_state_users(
    engine::Commands commands, engine::Res<resources::ServerState> state,
    engine::Query<engine::Entity, const model::NetworkEntityId, engine::With<model::user::Username>> users);

}  // namespace client::ecs::game::server_state::user
