// What a prepared frame changes in each target against the frame drawn before it. The renderer
// redraws, resolves and presents only that rectangle of a target; a target whose drawing is the
// same (an idle screen, a menu between key presses) costs no GPU work at all. Plain CPU data.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/render/frame.hpp"

namespace engine::render {

// A rectangle of target pixels in GL orientation (origin bottom left), end exclusive.
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    static PixelRect whole(glm::uvec2 size) { return {0, 0, int(size.x), int(size.y)}; }
    bool empty() const { return x0 >= x1 || y0 >= y1; }
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
    // The smallest rectangle holding both (an empty one adds nothing).
    PixelRect united(const PixelRect& o) const;
    PixelRect intersected(const PixelRect& o) const;
    bool operator==(const PixelRect&) const = default;
};

// The pixels a camera's batches cover in its target, grown by `margin` and clipped to the
// viewport; empty when it draws nothing there.
PixelRect drawn_rect(const PreparedFrame& frame, const PreparedCamera& camera, float margin);

// How far an HDR camera's composite reaches beyond what it draws: the glow of its bloom.
float composite_margin(const PreparedCamera& camera);

// A prepared frame as drawn, with the content version of every batch's texture at that time (an
// image's revision, a glyph page's revision, a render target's drawing generation).
struct DrawnFrame {
    PreparedFrame frame;
    std::vector<std::uint64_t> versions;  // per batch
};

// The damage of one target: the rectangle to redraw (empty: nothing changed), and which of the
// frame's cameras on it changed their own drawing (an HDR camera redraws its float target then).
struct TargetDamage {
    PixelRect rect;
    std::vector<bool> camera_changed;  // per camera of the new frame (false for other targets)
};

// Compares the cameras drawing into `target` (none: the window) in `now` with those in `before`.
// Different cameras, parameters or target sizes damage the whole target; otherwise the primitives
// that differ (moved, recoloured, retextured, added or removed) damage their pixels, old and new.
// Lines and edges reach a little beyond their vertices, so each rectangle grows by 2 pixels.
TargetDamage target_damage(const DrawnFrame* before, const DrawnFrame& now, std::optional<ImageId> target);

}  // namespace engine::render
