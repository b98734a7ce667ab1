#pragma once
// The game screen's cameras, and the markers by which the other game modules find them.

#include "engine/app/app.hpp"

namespace client::ecs::game {

// On the zoom camera (the main view that follows the own ship).
struct ZoomCameraComponent {};

// On the minimap camera (the whole universe drawn into the minimap image).
struct MiniMapCameraComponent {};

// On the minimap sprite: its translation is its centre in UI-camera coordinates, its sprite's
// custom size its side in logical pixels.
struct MiniMapComponent {};

}  // namespace client::ecs::game

namespace client::ecs::game::camera {

struct GameCameraPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game::camera
