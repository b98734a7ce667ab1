#pragma once
// The game screen's cameras.

#include "engine/app/app.hpp"

namespace client::ecs::game::camera {

struct GameCameraPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game::camera
