#include "client/ecs/game/planet.hpp"

namespace client::ecs::game::planet {

void PlanetPlugin::build(engine::App&) const {}

}  // namespace client::ecs::game::planet
