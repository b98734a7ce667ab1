#include "client/ecs/game/control.hpp"

namespace client::ecs::game::control {

void ControlPlugin::build(engine::App&) const {}

}  // namespace client::ecs::game::control
