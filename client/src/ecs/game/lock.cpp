#include "client/ecs/game/lock.hpp"

namespace client::ecs::game::lock {

void LockPlugin::build(engine::App&) const {}

}  // namespace client::ecs::game::lock
