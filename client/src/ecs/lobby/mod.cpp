#include "client/ecs/lobby/mod.hpp"

namespace client::ecs::lobby {

void LobbyPlugin::build(engine::App&) const {}

}  // namespace client::ecs::lobby
