#include "client/ecs/game/spatial_force.hpp"

namespace client::ecs::game::spatial_force {

void SpatialForcePlugin::build(engine::App&) const {}

}  // namespace client::ecs::game::spatial_force
