#include "client/ecs/game/dock.hpp"

namespace client::ecs::game::dock {

void DockPlugin::build(engine::App&) const {}

}  // namespace client::ecs::game::dock
