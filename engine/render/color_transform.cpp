/*
 * Converts colours between sRGB encoding and linear light, and composes a transform's matrix from
 * its rotation, scale and translation.
 */
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

#include "engine/render/color.hpp"
#include "engine/render/transform.hpp"

namespace engine::render {

float srgb_to_linear(float c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float linear_to_srgb(float c) {
    // The negated test also sends NaN to 0; results above 1 are not clamped.
    if (!(c > 0.0f)) return 0.0f;
    return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

LinearRgba LinearRgba::from_srgb(float r, float g, float b, float a) {
    return {srgb_to_linear(r), srgb_to_linear(g), srgb_to_linear(b), a};
}

glm::mat4 Transform::matrix() const {
    glm::mat4 m = glm::mat4_cast(rotation);
    // Scaling the rotation's columns makes scale act before rotation.
    m[0] *= scale.x;
    m[1] *= scale.y;
    m[2] *= scale.z;
    m[3] = glm::vec4(translation, 1.0f);
    return m;
}

}  // namespace engine::render
