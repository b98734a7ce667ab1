// The OpenGL 3.3 core renderer: draws prepared frames into the window surface and image targets
// (MSAA, HDR with bloom and a filmic tonemapper), keeping GPU copies of images and glyph pages.
#pragma once

#include <glm/vec2.hpp>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/render/damage.hpp"
#include "engine/render/frame.hpp"
#include "engine/render/gl.hpp"

namespace engine::render {

// GPU-side renderer; create and use it with its GL context current.
class Renderer {
public:
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Draws the frame; the window's picture goes to an offscreen surface until present(). Only
    // what changed since the frame drawn before is redrawn: each target keeps its picture.
    void render(const PreparedFrame& frame, const RenderAssetSource& assets, const text::GlyphAtlas& glyphs);
    // Copies the window surface to the default framebuffer (then swap the window's buffers, or
    // show just the returned rectangle): the part that changed since the last present, or all of
    // it when the back buffer may not hold the last picture. Empty when nothing changed.
    PixelRect present(glm::uvec2 window_physical_size);
    // The back buffer no longer holds the last presented picture (after a buffer swap).
    void back_buffer_lost() { back_buffer_valid_ = false; }
    // Frees the GPU copy of an image that left its store.
    void forget_image(ImageId id);

    const gl::ObjectCounts& objects() const { return counts_; }
    std::size_t draw_calls() const { return draw_calls_; }

    struct Target;
    struct ImageTexture;

private:
    Target& target_for(std::optional<ImageId> image, glm::uvec2 size, std::uint32_t samples,
                       const RenderAssetSource& assets);
    GLuint texture_for(TextureRef ref, const RenderAssetSource& assets);
    void sync_glyph_pages(const text::GlyphAtlas& glyphs);
    void draw_batches(const PreparedFrame& frame, const PreparedCamera& camera, const RenderAssetSource& assets);
    bool covers_opaquely(const PreparedFrame& frame, const PreparedCamera& camera, const RenderAssetSource& assets);
    void draw_hdr(const PreparedFrame& frame, const PreparedCamera& camera, Target& target,
                  const RenderAssetSource& assets, const PixelRect& damage, bool changed);
    std::uint64_t texture_version(TextureRef ref, const RenderAssetSource& assets, const text::GlyphAtlas& glyphs) const;
    void upload_geometry(const PreparedFrame& frame);
    void bloom(const Bloom& settings, GLuint hdr_texture, glm::uvec2 size);

    gl::ObjectCounts counts_;
    gl::Program sprite_program_, downsample_program_, upsample_program_, composite_program_;
    GLint view_projection_location_ = -1;
    gl::VertexArray vertex_array_, empty_array_;
    gl::Buffer vertex_buffer_, index_buffer_;
    gl::Texture white_;
    std::vector<gl::Texture> glyph_pages_;
    std::vector<std::uint64_t> glyph_revisions_;
    std::unordered_map<std::uint64_t, std::unique_ptr<ImageTexture>> images_;
    std::unique_ptr<Target> window_;
    std::unique_ptr<Target> hdr_;
    std::vector<gl::Texture> bloom_mips_;
    std::vector<glm::uvec2> bloom_sizes_;
    gl::Framebuffer bloom_framebuffer_;
    std::size_t draw_calls_ = 0;
    // The frame drawn last, to find what the next one changes.
    std::optional<DrawnFrame> drawn_;
    std::uint64_t generations_ = 0;  // drawings of any target so far
    PixelRect window_damage_;        // not yet presented
    bool back_buffer_valid_ = false;
    glm::uvec2 back_buffer_size_{0};
    // The HDR target (with its bloom) holds the last HDR camera's drawing over this rectangle.
    bool hdr_valid_ = false;
    PixelRect hdr_rect_;
};

}  // namespace engine::render
