#pragma once
// Sprite animations.

#include "engine/app/app.hpp"

namespace client::ecs::animation {

struct AnimationPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::animation
