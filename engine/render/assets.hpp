// The renderer's CPU-side assets (images, meshes, colour materials, atlas layouts) and drawables.
#pragma once

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/render/camera.hpp"
#include "engine/render/color.hpp"

namespace engine::render {

struct Mesh;
struct TextureAtlasLayout;
using MeshId = AssetId<Mesh>;
using AtlasLayoutId = AssetId<TextureAtlasLayout>;

// A map key for an asset id.
template <class T>
std::uint64_t id_key(AssetId<T> id) { return (std::uint64_t(id.generation) << 32) | id.index; }

// A 2D RGBA8 picture; an image may also be a render target (sRGB-encoded unless `srgb` is false).
struct Image {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4, top row first
    bool srgb = true;
    bool render_target = false;
    std::uint64_t revision = 0;         // grows on every change, so the GPU copy follows

    // A render-target image of the given size, cleared to transparent.
    static Image target(std::uint32_t width, std::uint32_t height);
    // A solid image (tests, placeholders).
    static Image solid(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                       std::uint8_t a = 255);
    // Resizes in place (pixel data cleared to transparent); the image counts as modified.
    void resize(std::uint32_t new_width, std::uint32_t new_height);
    glm::vec2 size() const { return {float(width), float(height)}; }
};

enum class Topology { TriangleList, LineList, LineStrip };

// A 2D mesh kept on the CPU; edit it through the store's mutable access and it is drawn as edited.
struct Mesh {
    Topology topology = Topology::TriangleList;
    std::vector<glm::vec3> positions;
    std::vector<glm::vec2> uvs;        // optional (unused by colour materials)
    std::vector<glm::vec3> normals;    // optional
    std::vector<glm::vec4> colors;     // linear RGBA per vertex; white when absent
    std::vector<std::uint32_t> indices;  // optional
};

// A flat linear colour multiplying a mesh's vertex colours (alpha included); alpha-blended.
struct ColorMaterial {
    LinearRgba color = LinearRgba::white();
    std::optional<ImageId> texture;  // kept for completeness; colour meshes draw untextured
};

// Tiles of a grid, numbered row-major from the top left, starting at 0.
struct TextureAtlasLayout {
    glm::uvec2 size{0};  // of the whole image
    struct Rect {
        glm::uvec2 min{0}, max{0};
    };
    std::vector<Rect> textures;

    static TextureAtlasLayout from_grid(glm::uvec2 tile_size, std::uint32_t columns, std::uint32_t rows,
                                        std::optional<glm::uvec2> padding = {},
                                        std::optional<glm::uvec2> offset = {});
    std::size_t len() const { return textures.size(); }
};

// Picks an atlas tile for a sprite.
struct TextureAtlas {
    Handle<TextureAtlasLayout> layout;
    std::size_t index = 0;
};

// A textured quad centred on its transform; tint multiplies the texels (alpha included).
struct Sprite {
    Handle<Image> image;
    LinearRgba color = LinearRgba::white();
    std::optional<glm::vec2> custom_size;  // world units; else the image or tile size
    std::optional<TextureAtlas> texture_atlas;
    bool flip_x = false, flip_y = false;
};

// A gizmo segment with a colour per end.
struct GizmoLine {
    glm::vec3 start{}, end{};
    LinearRgba start_color, end_color;
};

}  // namespace engine::render
