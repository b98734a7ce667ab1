/*
 * Converts cursor positions into world points and headings, and decides whether the HUD claims the
 * cursor. The main path takes a logical cursor position through the zoom camera, while the minimap
 * path scales the offset from the minimap's centre. Window bounds and HUD hits are tested in
 * physical pixels instead. Failures come back as an empty optional or, for a heading without a
 * direction, as NaN, so callers must check before they send anything.
 */
#include "client/ecs/game/cursor.hpp"

#include <cmath>
#include <variant>

#include "client/ecs/game/camera.hpp"
#include "engine/log/log.hpp"

namespace client::ecs::game {

namespace {

// The minimap shows this many world units along each axis.
constexpr float universe_side = 100000.0F;

// acos by a fixed polynomial, so every machine turns a cursor into the same course.
float approx_acos(float c) {
    // The polynomial covers 0 to 1 only; negative input is mirrored by acos(-x) = pi - acos(x). So
    // 0 gives pi/2, and -1 gives pi minus 0.
    const float x = std::fabs(c);
    float p = -0.0012624911F * x + 0.0066700899F;
    p = p * x - 0.017088126F;
    p = p * x + 0.03089188F;
    p = p * x - 0.050174303F;
    p = p * x + 0.088978991F;
    p = p * x - 0.2145988F;
    p = p * x + 1.5707963F;
    // Rounding can push the input slightly above 1; the clamp keeps the square root from turning
    // that into NaN.
    const float r = std::sqrt(std::fmax(0.0F, 1.0F - x)) * p;
    return c >= 0.0F ? r : 3.1415927F - r;
}

}  // namespace

float heading_degrees(glm::vec2 from, glm::vec2 to) {
    const glm::vec2 v = to - from;
    const float length = std::sqrt(v.x * v.x + v.y * v.y);
    // The angle is measured from +y and says nothing about left or right. Equal points divide 0 by
    // 0 here, and the NaN carries through to the result.
    const float theta = approx_acos(v.y / length);
    const float s = std::isnan(v.x) ? v.x : (std::signbit(v.x) ? -1.0F : 1.0F);
    // The sign of x picks the side and the added turn removes negatives: an offset of (10, 0)
    // gives 90, and (-10, 0) gives -90 + 360 = 270.
    return std::fmod(s * theta * 57.29578F + 360.0F, 360.0F);
}

std::optional<glm::vec2> cursor_world_position(const engine::render::Camera& camera,
                                               const engine::render::OrthographicProjection& projection,
                                               const engine::render::GlobalTransform& transform,
                                               const engine::window::Window& window, glm::vec2 cursor) {
    if (!camera.viewport) return std::nullopt;
    const glm::vec2 p = cursor - glm::vec2(camera.viewport->physical_position);
    const auto viewport =
        engine::render::logical_viewport(camera, window.physical_size(), window.resolution.factor());
    auto result = engine::render::viewport_to_world_2d(projection, transform, viewport, p);
    if (auto* error = std::get_if<engine::render::ViewportConversionError>(&result)) {
        engine::log::warn("client::ecs::game", "Viewport error {}", engine::render::to_string(*error));
        return std::nullopt;
    }
    return std::get<glm::vec2>(result);
}

std::optional<glm::vec2> viewport_contains(glm::vec2 cursor, glm::vec2 window_size, glm::vec2 minimap_translation,
                                           std::optional<glm::vec2> minimap_size) {
    if (!minimap_size) return std::nullopt;
    const float sw = minimap_size->x, sh = minimap_size->y;
    // Window y runs down while the translation's y runs up, hence the minus for my. In a 1000 by
    // 800 window, a translation of (300, -200) puts the centre at (800, 600). With a width of 200,
    // a cursor at (850, 550) then maps to (25000, 25000).
    const float mx = window_size.x / 2.0F + minimap_translation.x;
    const float my = window_size.y / 2.0F - minimap_translation.y;
    if (cursor.x < mx - sw / 2.0F || cursor.x > mx + sw / 2.0F || cursor.y < my - sh / 2.0F ||
        cursor.y > my + sh / 2.0F)
        return std::nullopt;
    // Both axes by the width: the minimap is square in the universe's units.
    return glm::vec2{(cursor.x - mx) * universe_side / sw, -(cursor.y - my) * universe_side / sw};
}

std::optional<glm::vec2> viewport_contains(glm::vec2 cursor, glm::vec2 window_size, MiniMapQuery& minimaps) {
    auto minimap = minimaps.single();
    if (!minimap) return std::nullopt;
    const auto& [transform, sprite] = *minimap;
    return viewport_contains(cursor, window_size, glm::vec2(transform.translation), sprite.custom_size);
}

bool cursor_inside(const engine::window::Window& window) {
    if (!window.physical_cursor_position) return false;
    const glm::vec2 p = *window.physical_cursor_position;
    // The right and bottom edges are outside: in a window 800 wide, x may reach up to but not
    // including 800.
    return p.x >= 0.0F && p.y >= 0.0F && p.x < float(window.resolution.physical_width) &&
           p.y < float(window.resolution.physical_height);
}

bool cursor_over_hud(const engine::window::Window& window, HudClickableQuery& nodes) {
    if (!cursor_inside(window)) return false;
    // The logical position is scaled to physical pixels for the hit test; the check above
    // guarantees that there is a position.
    const glm::vec2 point = *window.cursor_position() * window.resolution.factor();
    for (auto [node, visibility] : nodes) {
        if (visibility != engine::render::Visibility::Visible) continue;
        if (engine::ui::hit_test(node, point)) return true;
    }
    return false;
}

}  // namespace client::ecs::game
