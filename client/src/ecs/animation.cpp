#include "client/ecs/animation.hpp"

namespace client::ecs::animation {

void AnimationPlugin::build(engine::App&) const {}

}  // namespace client::ecs::animation
