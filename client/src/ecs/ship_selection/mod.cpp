#include "client/ecs/ship_selection/mod.hpp"

namespace client::ecs::ship_selection {

void ShipSelectionPlugin::build(engine::App&) const {}

}  // namespace client::ecs::ship_selection
