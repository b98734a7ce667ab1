// Components and resources of drawn entities and cameras (plain data; propagation, extraction and
// drawing are in systems.hpp and plugin.hpp).
#pragma once

#include <string>
#include <vector>

#include "engine/ecs/assets.hpp"
#include "engine/render/assets.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/transform.hpp"
#include "engine/text/text.hpp"

namespace engine::render {

// Marks a 2D camera (Camera, OrthographicProjection, Transform and RenderLayers come with it).
struct Camera2d {};

// The computed visibility of an entity this frame (its own value resolved against its parents').
struct InheritedVisibility {
    bool visible = true;
    bool operator==(const InheritedVisibility&) const = default;
};

// A 2D mesh drawn with a colour material.
struct Mesh2d {
    Handle<Mesh> mesh;
};
struct MeshMaterial2d {
    Handle<ColorMaterial> material;
};

// Text drawn in world space, centred on the entity's transform (font, size and colour beside it).
struct Text2d {
    std::string text;
};
struct TextFont {
    Handle<text::Font> font;  // none: the engine's default font
    float font_size = 20.0f;
};
struct TextColor {
    LinearRgba color = LinearRgba::white();
    bool operator==(const TextColor&) const = default;
};
struct TextJustify {
    text::Justify justify = text::Justify::Center;
};

// The font used when a text names none (a resource).
struct DefaultFont {
    Handle<text::Font> font;
};

}  // namespace engine::render
