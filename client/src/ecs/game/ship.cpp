#include "client/ecs/game/ship.hpp"

namespace client::ecs::game::ship {

void ShipPlugin::build(engine::App&) const {}

}  // namespace client::ecs::game::ship
