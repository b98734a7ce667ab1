/*
 * Computes a camera's visible area, its projection matrix and its logical viewport, and converts
 * points between world and viewport. Both conversions build on matrix, which builds on area, so a
 * change to the area moves drawing and picking together. Viewport points are relative to the
 * viewport's own corner: its position is not added.
 */
#include "engine/render/camera.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

namespace engine::render {

glm::vec4 OrthographicProjection::area(glm::vec2 size) const {
    glm::vec2 extent = size;
    if (const auto* fixed = std::get_if<ScalingFixed>(&scaling_mode)) extent = {fixed->width, fixed->height};
    // The scale applies to both modes, and a larger one shows more world: 800 by 600 at scale 1
    // with a centred origin gives (-400, -300, 400, 300), at scale 2 twice that.
    extent *= scale;
    const float left = -extent.x * viewport_origin.x, bottom = -extent.y * viewport_origin.y;
    return {left, bottom, left + extent.x, bottom + extent.y};
}

glm::mat4 OrthographicProjection::matrix(glm::vec2 size) const {
    const glm::vec4 a = area(size);
    // Right-handed view looking down -z; depth 0 at near, 1 at far.
    glm::mat4 m(1.0f);
    m[0][0] = 2.0f / (a.z - a.x);
    m[1][1] = 2.0f / (a.w - a.y);
    m[2][2] = -1.0f / (far - near);
    m[3][0] = -(a.z + a.x) / (a.z - a.x);
    m[3][1] = -(a.w + a.y) / (a.w - a.y);
    // With near -1000 and far 1000, a point at view z 0 gets depth 0.5, and one at z 1000 gets 0.
    m[3][2] = -near / (far - near);
    return m;
}

LogicalViewport logical_viewport(const Camera& camera, glm::uvec2 target_size, float scale_factor) {
    // Written as a negation so that NaN also falls back to 1, like zero and negative factors.
    if (!(scale_factor > 0.0f)) scale_factor = 1.0f;
    if (std::holds_alternative<ImageTarget>(camera.target)) scale_factor = 1.0f;
    glm::vec2 position{0.0f}, size = glm::vec2(target_size);
    if (camera.viewport) {
        position = glm::vec2(camera.viewport->physical_position);
        size = glm::vec2(camera.viewport->physical_size);
    }
    return {position / scale_factor, size / scale_factor};
}

std::string_view to_string(ViewportConversionError error) {
    switch (error) {
        case ViewportConversionError::NoViewportSize: return "NoViewportSize";
        case ViewportConversionError::PastNearPlane: return "PastNearPlane";
        case ViewportConversionError::PastFarPlane: return "PastFarPlane";
        case ViewportConversionError::InvalidData: return "InvalidData";
    }
    return "InvalidData";
}

namespace {

bool has_size(const LogicalViewport& v) { return v.size.x > 0.0f && v.size.y > 0.0f; }

}  // namespace

ViewportResult<glm::vec2> world_to_viewport(const OrthographicProjection& projection, const GlobalTransform& camera,
                                            const LogicalViewport& viewport, glm::vec3 world) {
    if (!has_size(viewport)) return ViewportConversionError::NoViewportSize;
    const glm::vec4 clip = projection.matrix(viewport.size) * glm::inverse(camera.matrix) * glm::vec4(world, 1.0f);
    const glm::vec3 ndc = glm::vec3(clip) / clip.w;
    // Must come before the range checks: NaN compares false with both bounds and would pass as a
    // valid point.
    if (!std::isfinite(ndc.x) || !std::isfinite(ndc.y) || !std::isfinite(ndc.z)) return ViewportConversionError::InvalidData;
    if (ndc.z < 0.0f) return ViewportConversionError::PastNearPlane;
    if (ndc.z > 1.0f) return ViewportConversionError::PastFarPlane;
    return glm::vec2((ndc.x + 1.0f) * 0.5f * viewport.size.x, (1.0f - ndc.y) * 0.5f * viewport.size.y);
}

ViewportResult<glm::vec2> viewport_to_world_2d(const OrthographicProjection& projection,
                                               const GlobalTransform& camera, const LogicalViewport& viewport,
                                               glm::vec2 position) {
    if (!has_size(viewport)) return ViewportConversionError::NoViewportSize;
    // Flips y, as the viewport counts downwards: (600, 150) in 800 by 600 becomes (0.5, 0.5),
    // which is (200, 150) in view space with the default projection.
    const glm::vec2 ndc{position.x / viewport.size.x * 2.0f - 1.0f, 1.0f - position.y / viewport.size.y * 2.0f};
    const glm::mat4 inverse = camera.matrix * glm::inverse(projection.matrix(viewport.size));
    // Depth 0 puts the point on the near plane.
    const glm::vec4 world = inverse * glm::vec4(ndc, 0.0f, 1.0f);
    const glm::vec2 result = glm::vec2(world) / world.w;
    if (!std::isfinite(result.x) || !std::isfinite(result.y)) return ViewportConversionError::InvalidData;
    return result;
}

}  // namespace engine::render
