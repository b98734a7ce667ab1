// One frame's render data: what is drawn (extracted from the world), and its preparation into
// sorted, batched vertex streams per camera. Plain CPU data: works headless and is what the GL
// renderer submits.
#pragma once

#include <glm/mat4x4.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/render/assets.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/transform.hpp"
#include "engine/text/text.hpp"

namespace engine::render {

// Read access to the asset stores the frame refers to.
class RenderAssetSource {
public:
    virtual ~RenderAssetSource() = default;
    virtual const Image* image(ImageId id) const = 0;
    virtual const Mesh* mesh(MeshId id) const = 0;
    virtual const TextureAtlasLayout* atlas_layout(AtlasLayoutId id) const = 0;
};

struct SpriteDraw {
    Sprite sprite;
};
struct MeshDraw {
    MeshId mesh;
    LinearRgba material_color = LinearRgba::white();
};
// Text centred on its transform, size in logical pixels (world units before the transform's scale).
struct TextDraw {
    const text::Font* font = nullptr;
    std::string_view text;  // must stay valid until the frame is prepared
    float size = 16.0f;
    LinearRgba color = LinearRgba::white();
    text::Justify justify = text::Justify::Center;
};
struct LineDraw {
    GizmoLine line;  // world coordinates
};

// One drawable entity as seen by the renderer this frame (only computed-visible ones are extracted).
struct Drawable {
    GlobalTransform transform;
    RenderLayers layers;
    std::variant<SpriteDraw, MeshDraw, TextDraw, LineDraw> what;
};

// One camera as seen by the renderer this frame.
struct CameraView {
    Camera camera;
    OrthographicProjection projection;
    GlobalTransform transform;
    RenderLayers layers;
};

// Everything the renderer needs for a frame.
struct FrameInput {
    std::vector<CameraView> cameras;
    std::vector<Drawable> drawables;
    LinearRgba clear_color = ClearColor{}.color;
    glm::uvec2 window_physical_size{0};
    float window_scale_factor = 1.0f;
};

struct Vertex {
    glm::vec3 position;
    glm::vec2 uv;
    glm::vec4 color;
    Vertex() {}  // left uninitialised: vertex arrays are resized, then written
    Vertex(glm::vec3 p, glm::vec2 t, glm::vec4 c) : position(p), uv(t), color(c) {}
};

enum class TextureKind : std::uint8_t { White, Image, Glyphs };
struct TextureRef {
    TextureKind kind = TextureKind::White;
    std::uint64_t id = 0;  // id_key of the image, or the glyph page
    bool operator==(const TextureRef&) const = default;
};

// Consecutive draws sharing texture and primitive: one draw call.
struct Batch {
    TextureRef texture;
    bool lines = false;
    std::uint32_t first_index = 0;
    std::uint32_t index_count = 0;
};

struct PreparedCamera {
    std::optional<ImageId> target_image;  // none: the window (an id, so frames keep no image alive)
    glm::uvec2 target_size{0};     // physical pixels
    glm::uvec2 viewport_position{0}, viewport_size{0};  // physical, from the target's top-left
    glm::mat4 view_projection{1.0f};
    std::optional<LinearRgba> target_clear;  // set on the first camera drawing into its target
    LinearRgba hdr_clear = LinearRgba::transparent();
    bool hdr = false;
    std::optional<Bloom> bloom;
    std::uint32_t msaa_samples = 1;
    std::uint32_t first_batch = 0, batch_count = 0;
    std::uint32_t item_count = 0;
    std::uint32_t camera_index = 0;  // into FrameInput::cameras
};

struct PreparedFrame {
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<Batch> batches;
    std::vector<PreparedCamera> cameras;  // in drawing order
    void clear();
};

// Sorts each active camera's drawables back to front and builds its batches (reusing `out`'s storage).
void prepare_frame(const FrameInput& input, const RenderAssetSource& assets, text::TextEngine& texts,
                   PreparedFrame& out);

}  // namespace engine::render
