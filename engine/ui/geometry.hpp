#pragma once
// Plain rectangles, edges and corner radii of UI boxes, and the rounded-rectangle point test.

#include <algorithm>
#include <cmath>

namespace engine::ui {

struct Size {
    float width = 0.0f, height = 0.0f;
    friend constexpr bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;

    constexpr float right() const { return x + width; }
    constexpr float bottom() const { return y + height; }
    // Half-open: the left and top edges belong to the rectangle, the right and bottom ones do not.
    constexpr bool contains(float px, float py) const { return px >= x && px < right() && py >= y && py < bottom(); }
    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

inline Rect intersect(const Rect& a, const Rect& b) {
    const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const float x1 = std::min(a.right(), b.right()), y1 = std::min(a.bottom(), b.bottom());
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

struct Edges {
    float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;

    constexpr float horizontal() const { return left + right; }
    constexpr float vertical() const { return top + bottom; }
    friend constexpr bool operator==(const Edges&, const Edges&) = default;
};

struct Corners {
    float top_left = 0.0f, top_right = 0.0f, bottom_right = 0.0f, bottom_left = 0.0f;
    friend constexpr bool operator==(const Corners&, const Corners&) = default;
};

// Whether a point lies in a rectangle whose corners are rounded with the given (already clamped) radii.
inline bool rounded_rect_contains(const Rect& r, const Corners& radius, float px, float py) {
    if (!r.contains(px, py)) return false;
    const float cx = r.x + r.width * 0.5f, cy = r.y + r.height * 0.5f;
    const float rad = px < cx ? (py < cy ? radius.top_left : radius.bottom_left)
                              : (py < cy ? radius.top_right : radius.bottom_right);
    if (rad <= 0.0f) return true;
    // Distance past the corner circle's centre along each axis; inside unless beyond the arc.
    const float qx = std::abs(px - cx) - (r.width * 0.5f - rad);
    const float qy = std::abs(py - cy) - (r.height * 0.5f - rad);
    if (qx <= 0.0f || qy <= 0.0f) return true;
    return qx * qx + qy * qy <= rad * rad;
}

}  // namespace engine::ui
