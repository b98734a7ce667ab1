#include "client/ecs/game/movement.hpp"

namespace client::ecs::game::movement {

void ClientMovementPlugin::build(engine::App&) const {}

}  // namespace client::ecs::game::movement
