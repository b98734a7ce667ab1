// Cameras: order, target, viewport, clear rule, orthographic projection, render layers, and the
// world <-> viewport conversions.
#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <variant>

#include "engine/ecs/assets.hpp"
#include "engine/render/color.hpp"
#include "engine/render/transform.hpp"

namespace engine::render {

struct Image;
// Identifies an image of the image store.
using ImageId = AssetId<Image>;

// A set of render layers; an entity is drawn by every camera whose set shares a layer with its own.
// Absent on an entity or camera means {0}. Layers are not inherited by children.
struct RenderLayers {
    std::uint64_t bits = 1;

    static RenderLayers layer(unsigned n) { return {std::uint64_t(1) << n}; }
    static RenderLayers of(std::initializer_list<unsigned> layers) {
        RenderLayers r{0};
        for (unsigned n : layers) r.bits |= std::uint64_t(1) << n;
        return r;
    }
    static RenderLayers none() { return {0}; }
    bool intersects(RenderLayers other) const { return (bits & other.bits) != 0; }
    bool operator==(const RenderLayers&) const = default;
};

// The rectangle of a target a camera draws into, in physical pixels from the target's top-left.
struct Viewport {
    glm::uvec2 physical_position{0};
    glm::uvec2 physical_size{0};
    glm::vec2 depth{0.0f, 1.0f};
    bool operator==(const Viewport&) const = default;
};

struct WindowTarget {
    bool operator==(const WindowTarget&) const = default;
};
struct ImageTarget {
    Handle<Image> image;  // keeps the image alive
    bool operator==(const ImageTarget&) const = default;
};
// Where a camera draws: the primary window, or an image (scale factor 1).
using RenderTarget = std::variant<WindowTarget, ImageTarget>;

// The global clear colour (a resource); cameras with the default clear rule use it.
struct ClearColor {
    LinearRgba color = LinearRgba::from_srgb(0.17f, 0.17f, 0.17f);
};

struct ClearDefault {};
struct ClearNone {};
// How the first camera drawing into a target in a frame clears it.
using ClearColorConfig = std::variant<ClearDefault, LinearRgba, ClearNone>;

// How bloom joins the picture: mixed in (the picture dims where it glows) or added on top.
enum class BloomCompositeMode { EnergyConserving, Additive };

// Threshold bloom of an HDR camera.
struct Bloom {
    float intensity = 0.15f;
    float low_frequency_boost = 0.7f;
    float low_frequency_boost_curvature = 0.95f;
    float high_pass_frequency = 1.0f;
    float threshold = 0.0f;
    float threshold_softness = 0.0f;
    std::uint32_t max_mip_dimension = 512;
    BloomCompositeMode composite_mode = BloomCompositeMode::Additive;
    glm::vec2 scale{1.0f, 1.0f};  // stretches the glow along x and y
    bool operator==(const Bloom&) const = default;
};

// What a camera draws and where; higher orders are drawn later, on top.
struct Camera {
    int order = 0;
    bool is_active = true;
    RenderTarget target = WindowTarget{};
    std::optional<Viewport> viewport;
    ClearColorConfig clear_color = ClearDefault{};
    bool hdr = false;                    // draw into a float target, tonemap, blend over the target
    std::optional<Bloom> bloom;          // HDR cameras only
    std::uint32_t msaa_samples = 4;
};

struct ScalingWindowSize {};  // one world unit per logical pixel of the viewport
struct ScalingFixed {
    float width = 1, height = 1;
};
using ScalingMode = std::variant<ScalingWindowSize, ScalingFixed>;

// An orthographic view volume; the default is the 2D one (window-sized, origin at the centre, y up).
struct OrthographicProjection {
    ScalingMode scaling_mode = ScalingWindowSize{};
    float near = -1000.0f;
    float far = 1000.0f;
    float scale = 1.0f;
    glm::vec2 viewport_origin{0.5f, 0.5f};

    // The visible rectangle in view space (left, bottom, right, top) for a viewport of this logical size.
    glm::vec4 area(glm::vec2 logical_viewport_size) const;
    // View space -> clip space; depth maps near..far to 0..1 (GL clip z is set from it by the renderer).
    glm::mat4 matrix(glm::vec2 logical_viewport_size) const;
    // Whether a view-space depth (z of the point relative to the camera) lies inside near..far, inclusive.
    bool contains_depth(float view_z) const { return -view_z >= near && -view_z <= far; }
};

// A camera's viewport in logical pixels for a target of the given physical size and scale factor.
struct LogicalViewport {
    glm::vec2 position{0.0f};
    glm::vec2 size{0.0f};
};
LogicalViewport logical_viewport(const Camera& camera, glm::uvec2 target_physical_size, float scale_factor);

enum class ViewportConversionError { NoViewportSize, PastNearPlane, PastFarPlane, InvalidData };
std::string_view to_string(ViewportConversionError error);

template <typename T>
using ViewportResult = std::variant<T, ViewportConversionError>;

// A world point -> logical pixels from the viewport's top-left (y down).
ViewportResult<glm::vec2> world_to_viewport(const OrthographicProjection& projection, const GlobalTransform& camera,
                                            const LogicalViewport& viewport, glm::vec3 world);
// Logical pixels from the viewport's top-left -> the world point on the camera's plane (x, y).
ViewportResult<glm::vec2> viewport_to_world_2d(const OrthographicProjection& projection,
                                               const GlobalTransform& camera, const LogicalViewport& viewport,
                                               glm::vec2 viewport_position);

}  // namespace engine::render
