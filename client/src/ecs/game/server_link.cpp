#include "client/ecs/game/server_link.hpp"

namespace client::ecs::game::server_link {

void GameServerPlugin::build(engine::App&) const {}

}  // namespace client::ecs::game::server_link
