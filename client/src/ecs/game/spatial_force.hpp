#pragma once
// Spatial-force beam displays.

#include "engine/app/app.hpp"

namespace client::ecs::game::spatial_force {

struct SpatialForcePlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game::spatial_force
