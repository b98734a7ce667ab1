#pragma once
// The game screen: its plugins, the camera markers and the marker of every game-world entity.
//
// Render layers of the game screen: 0 the zoom view (zoom camera, order 0), 1 the minimap image
// (minimap camera, order 1), 2 the UI (UI camera, order 2: UI nodes, the minimap sprite, ship and
// planet labels), 3 the HUD gauges (HUD camera, order 3, HDR with bloom).

#include "engine/app/app.hpp"

namespace client::ecs::game {

// On every entity of the game world; all of them go together when the game ends.
struct GameElement {};

// The main view's camera (it carries no GameElement and goes through its own marker).
struct ZoomCameraComponent {};
// The camera that draws the whole universe into the minimap image.
struct MiniMapCameraComponent {};
// The minimap sprite in the window's top-right corner.
struct MiniMapComponent {};

inline constexpr unsigned zoom_layer = 0;
inline constexpr unsigned minimap_layer = 1;
inline constexpr unsigned hud_layer = 3;

// The universe's side in world units (centred on the origin), and the zoom view's width.
inline constexpr float universe_size = 100000.0f;
inline constexpr float zoom_view_width = 30000.0f;

struct GamePlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game
