// GLSL 3.30 sources of the renderer's programs.
#pragma once

namespace engine::render::shaders {

// Sprites, meshes, text and lines: texel x vertex colour; glyph pages are swizzled to (1, 1, 1, coverage).
inline constexpr const char* sprite_vertex = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 color;
uniform mat4 view_projection;
out vec2 v_uv;
out vec4 v_color;
void main() {
    vec4 clip = view_projection * vec4(position, 1.0);
    // Depth was culled per item on the CPU (both bounds inclusive); never clip by depth here.
    gl_Position = vec4(clip.xy, 0.0, clip.w);
    v_uv = uv;
    v_color = color;
}
)";

// The product is not clamped here, so a colour above 1 keeps its extra light when the target
// stores floats: a vertex colour of (4, 4, 4, 1) on a white texel writes 4, which the bloom
// threshold can then pick out. Rgb is not multiplied by alpha either. For text, the glyph swizzle
// leaves the vertex rgb as it is and scales its alpha: (1, 0, 0, 0.5) at coverage 0.5 gives (1, 0,
// 0, 0.25). The inputs must keep the names and types of the vertex shader's outputs, or the
// program fails to link.
inline constexpr const char* sprite_fragment = R"(#version 330 core
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D image;
out vec4 frag;
void main() { frag = texture(image, v_uv) * v_color; }
)";

// A triangle covering the viewport, uv 0..1.
inline constexpr const char* fullscreen_vertex = R"(#version 330 core
out vec2 v_uv;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    v_uv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Bloom downsample (4 bilinear taps = a 4x4 box); the first pass also applies the soft threshold.
inline constexpr const char* downsample_fragment = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D source;
uniform vec2 texel;       // of the source
uniform int prefilter;
uniform float threshold;
uniform float knee;       // threshold * softness
out vec4 frag;
vec3 soft_threshold(vec3 c) {
    float brightness = max(c.r, max(c.g, c.b));
    float soft = clamp(brightness - threshold + knee, 0.0, 2.0 * knee);
    soft = soft * soft / (4.0 * knee + 1e-5);
    float contribution = max(soft, brightness - threshold) / max(brightness, 1e-5);
    return c * contribution;
}
void main() {
    vec3 c = texture(source, v_uv + texel * vec2(-1.0, -1.0)).rgb + texture(source, v_uv + texel * vec2(1.0, -1.0)).rgb
           + texture(source, v_uv + texel * vec2(-1.0, 1.0)).rgb + texture(source, v_uv + texel * vec2(1.0, 1.0)).rgb;
    c *= 0.25;
    if (prefilter != 0) c = soft_threshold(c);
    frag = vec4(c, 1.0);
}
)";

// Bloom upsample: a 3x3 tent filter added onto the next larger mip.
inline constexpr const char* upsample_fragment = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D source;
uniform vec2 texel;       // of the source, times the bloom's scale
out vec4 frag;
void main() {
    vec3 c = texture(source, v_uv).rgb * 4.0;
    c += (texture(source, v_uv + texel * vec2(-1, 0)).rgb + texture(source, v_uv + texel * vec2(1, 0)).rgb
        + texture(source, v_uv + texel * vec2(0, -1)).rgb + texture(source, v_uv + texel * vec2(0, 1)).rgb) * 2.0;
    c += texture(source, v_uv + texel * vec2(-1, -1)).rgb + texture(source, v_uv + texel * vec2(1, -1)).rgb
       + texture(source, v_uv + texel * vec2(-1, 1)).rgb + texture(source, v_uv + texel * vec2(1, 1)).rgb;
    frag = vec4(c / 16.0, 1.0);
}
)";

// HDR composite: scene + bloom, ACES filmic tonemapping (Narkowicz fit), premultiplied output.
inline constexpr const char* composite_fragment = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D scene;
uniform sampler2D bloom;
uniform float bloom_intensity;
uniform int energy_conserving;  // mix the glow in instead of adding it
out vec4 frag;
vec3 aces(vec3 x) {
    return clamp((x * (2.51 * x + 0.03)) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}
void main() {
    vec4 c = texture(scene, v_uv);
    vec3 scene_light = max(c.rgb, vec3(0.0));
    vec3 glow = texture(bloom, v_uv).rgb * bloom_intensity;
    vec3 light = energy_conserving != 0 ? scene_light * (1.0 - bloom_intensity) + glow : scene_light + glow;
    frag = vec4(aces(light), clamp(c.a, 0.0, 1.0));
}
)";

}  // namespace engine::render::shaders
