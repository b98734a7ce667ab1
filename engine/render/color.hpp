// Linear RGBA colours (the renderer's working space) and sRGB conversion.
#pragma once

#include <glm/vec4.hpp>

namespace engine::render {

// A colour in linear light; channels may exceed 1 (HDR glow).
struct LinearRgba {
    float r = 1, g = 1, b = 1, a = 1;

    static constexpr LinearRgba white() { return {1, 1, 1, 1}; }
    static constexpr LinearRgba black() { return {0, 0, 0, 1}; }
    static constexpr LinearRgba transparent() { return {0, 0, 0, 0}; }
    // From sRGB-encoded channels in 0..1 (alpha is linear).
    static LinearRgba from_srgb(float r, float g, float b, float a = 1);

    glm::vec4 vec() const { return {r, g, b, a}; }
    bool operator==(const LinearRgba&) const = default;
};

float srgb_to_linear(float encoded);
float linear_to_srgb(float linear);

}  // namespace engine::render
