// The OpenGL 3.3 core renderer: draws prepared frames into the window surface and image targets
// (MSAA, HDR with bloom and a filmic tonemapper), keeping GPU copies of images and glyph pages.
#pragma once

#include <glm/vec2.hpp>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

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

    // Draws the frame; the window's picture goes to an offscreen surface until present().
    void render(const PreparedFrame& frame, const RenderAssetSource& assets, const text::GlyphAtlas& glyphs);
    // Copies the window surface to the default framebuffer (then swap the window's buffers).
    void present(glm::uvec2 window_physical_size);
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
    void draw_hdr(const PreparedFrame& frame, const PreparedCamera& camera, Target& target,
                  const RenderAssetSource& assets);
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
};

}  // namespace engine::render
