#pragma once
// The camera that draws the UI.

#include "engine/ecs/system.hpp"

namespace client::ecs::camera {

// A 2D camera named "UI Camera": render order 2, layer 2, 4 samples per pixel.
void spawn_ui_camera(engine::Commands commands);

}  // namespace client::ecs::camera
