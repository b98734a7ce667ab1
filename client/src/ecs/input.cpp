#include "client/ecs/input.hpp"

namespace client::ecs::input {

void InputPlugin::build(engine::App&) const {}

}  // namespace client::ecs::input
