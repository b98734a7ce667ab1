#include "client/ecs/faction_selection/mod.hpp"

namespace client::ecs::faction_selection {

void FactionPlugin::build(engine::App&) const {}

}  // namespace client::ecs::faction_selection
