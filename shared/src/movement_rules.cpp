#include "shared/movement_rules.hpp"

#include <cmath>

namespace shared::movement {

float wrap(float radians) {
    // Equal to fmod(fmod(a, 2π) + 2π, 2π) bit for bit, without the library calls in the usual
    // range: fmod(a, 2π) is a itself when |a| < 2π, and fmod(s, 2π) is the exact difference
    // s − 2π when 2π <= s < 4π.
    const float inner = std::fabs(radians) < TAU ? radians : std::fmod(radians, TAU);
    const float shifted = inner + TAU;
    if (shifted < TAU) return shifted;
    if (shifted < 2.0f * TAU) return shifted - TAU;
    return std::fmod(shifted, TAU);
}

Position fly(Position position, Direction direction, Velocity velocity, float dt) {
    const float a = direction.value * DEG_TO_RAD;
    const float s = velocity.value * 180.0f;
    return {position.x + (std::sin(a) * s) * dt, position.y + (std::cos(a) * s) * dt};
}

DockPlacement dock_placement(Position carrier, Direction carrier_direction, std::uint8_t slot_position) {
    static constexpr float angles[] = {0.0f, 90.0f, 180.0f, 270.0f};
    const float a = wrap((carrier_direction.value + angles[slot_position & 3]) * DEG_TO_RAD);
    return {{carrier.x + DOCK_DISTANCE * std::sin(a), carrier.y + DOCK_DISTANCE * std::cos(a)},
            {wrap(a - HALF_PI) * RAD_TO_DEG}};
}

namespace {

// Bearing of q from the origin in degrees from +y, clockwise, by the quadrant cases of the rule.
float bearing(float qx, float qy) {
    if (qy == 0.0f) {
        if (qx > 0.0f) return 90.0f;
        if (qx < 0.0f) return 270.0f;
        return 0.0f;
    }
    if (qx == 0.0f) return qy > 0.0f ? 0.0f : 180.0f;
    if (qx > 0.0f && qy > 0.0f) return std::atan(qx / qy) * RAD_TO_DEG;
    if (qx > 0.0f && qy < 0.0f) return std::atan(std::fabs(qy) / qx) * RAD_TO_DEG + 90.0f;
    if (qx < 0.0f && qy < 0.0f) return std::atan(std::fabs(qx / qy)) * RAD_TO_DEG + 180.0f;
    if (qx < 0.0f && qy > 0.0f) return std::atan(qy / std::fabs(qx)) * RAD_TO_DEG + 270.0f;
    return 0.0f;  // NaN coordinates
}

}  // namespace

OrbitStep orbit_step(Position position, Direction direction, Position planet, float dt) {
    const float a = direction.value * DEG_TO_RAD;
    float qx = ((std::sin(a) * 360.0f) * dt) + position.x - planet.x;
    float qy = ((std::cos(a) * 360.0f) * dt) + position.y - planet.y;
    const float r = std::sqrt(qx * qx + qy * qy);
    Position placed;
    if (r == 0.0f) {
        // The moved point is the planet's centre: no bearing; put the ship due +y of it.
        placed = {planet.x, planet.y + ORBIT_RADIUS};
        qx = 0.0f;
        qy = 0.0f;
    } else {
        placed = {qx / r * ORBIT_RADIUS + planet.x, qy / r * ORBIT_RADIUS + planet.y};
    }
    const float beta = bearing(qx, qy);
    const float cw = wrap((beta + 90.0f) * DEG_TO_RAD);
    const float ccw = wrap((beta - 90.0f) * DEG_TO_RAD);
    const float t1 = wrap(cw - a);
    const float t2 = wrap(a - ccw);
    return {placed, {(t1 < t2 ? cw : ccw) * RAD_TO_DEG}, {ORBIT_VELOCITY}};
}

}  // namespace shared::movement
