#pragma once
// Spatial-force beam displays.

namespace engine {
class App;
}

namespace client::ecs::game::spatial_force {

struct SpatialForcePlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game::spatial_force
