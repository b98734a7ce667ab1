#pragma once
// The game screen's shared cursor and heading helpers, and the marker of HUD nodes that take
// their own clicks.
//
//   float course = heading_degrees(ship, target);            // 0 = +y, clockwise, [0, 360)
//   auto world = cursor_world_position(camera, projection, transform, window, cursor);
//   auto on_minimap = viewport_contains(cursor, window.size(), minimaps);
//   if (cursor_over_hud(window, hud_nodes)) return;          // the HUD takes this click

#include <glm/vec2.hpp>

#include <optional>

#include "client/ecs/game/camera.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/render/assets.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/transform.hpp"
#include "engine/ui/ui.hpp"
#include "engine/window/window.hpp"

namespace client::ecs::game {

// On HUD nodes that take their own clicks: while such a node is explicitly visible, the game's
// mouse control ignores clicks and wheel turns over it.
struct HudClickable {};

// The compass heading from `from` to `to` in degrees: 0 = +y, 90 = +x, clockwise, in [0, 360).
// The same point twice gives NaN.
float heading_degrees(glm::vec2 from, glm::vec2 to);

// The world point under a cursor (logical pixels from the window's top-left) through a camera
// drawing into the window; none when the camera has no viewport or the conversion fails (logged).
std::optional<glm::vec2> cursor_world_position(const engine::render::Camera& camera,
                                               const engine::render::OrthographicProjection& projection,
                                               const engine::render::GlobalTransform& transform,
                                               const engine::window::Window& window, glm::vec2 cursor);

// The world point under a cursor on the minimap, given the minimap sprite's centre (UI-camera
// coordinates: from the window centre, y up) and its custom size; none off the minimap.
std::optional<glm::vec2> viewport_contains(glm::vec2 cursor, glm::vec2 window_size, glm::vec2 minimap_translation,
                                           std::optional<glm::vec2> minimap_size);

using MiniMapQuery = engine::Query<const engine::render::Transform, const engine::render::Sprite,
                                   engine::With<MiniMapComponent>>;
// The same for the one minimap entity; none unless exactly one exists.
std::optional<glm::vec2> viewport_contains(glm::vec2 cursor, glm::vec2 window_size, MiniMapQuery& minimaps);

using HudClickableQuery =
    engine::Query<const engine::ui::ComputedNode, const engine::render::Visibility, engine::With<HudClickable>>;
// Whether the cursor lies inside the window and over an explicitly visible HudClickable node.
bool cursor_over_hud(const engine::window::Window& window, HudClickableQuery& nodes);

// Whether the cursor is known and inside the window (physical pixels).
bool cursor_inside(const engine::window::Window& window);

}  // namespace client::ecs::game
