#pragma once
// Sprite animations.

namespace engine {
class App;
}

namespace client::ecs::animation {

struct AnimationPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::animation
