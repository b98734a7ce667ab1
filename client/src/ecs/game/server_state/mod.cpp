#include "client/ecs/game/server_state/mod.hpp"

namespace client::ecs::game::server_state {

void ServerStatePlugin::build(engine::App&) const {}

}  // namespace client::ecs::game::server_state
