/*
 * Draws prepared camera batches into off-screen targets with OpenGL and copies the window's
 * picture to the back buffer. A frame starts in render, which refreshes glyph pages and geometry,
 * works out what changed in each target and redraws just those rectangles; HDR cameras take a
 * detour through a float target and optional bloom. Then present copies the window damage gathered
 * since its last call. The last drawn frame, the texture cache and the targets persist between
 * frames, and skipping work depends on them matching what the GPU holds.
 */
#include "engine/render/renderer.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <cstring>

#include "engine/render/shaders.hpp"

namespace engine::render {

// A colour target: a texture (what later passes sample) and, with MSAA, a multisample buffer drawn
// into and resolved into the texture after each camera.
struct Renderer::Target {
    glm::uvec2 size{0};
    bool fresh = true;             // nothing drawn into it yet: the next frame draws all of it
    std::uint64_t generation = 0;  // changes whenever its picture does
    std::uint32_t samples = 1;
    GLenum format = GL_SRGB8_ALPHA8;
    gl::Texture texture;
    gl::Framebuffer framebuffer;
    gl::Renderbuffer msaa;
    gl::Framebuffer msaa_framebuffer;

    GLuint draw_framebuffer() const { return samples > 1 ? msaa_framebuffer.get() : framebuffer.get(); }
    void resolve() const { resolve(0, 0, GLint(size.x), GLint(size.y)); }
    // Resolves one rectangle (GL pixel coordinates, origin bottom left, end exclusive).
    void resolve(GLint x0, GLint y0, GLint x1, GLint y1) const {
        // With one sample the drawing went straight into the texture, so there is nothing to copy.
        if (samples <= 1) return;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, msaa_framebuffer.get());
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer.get());
        // Source and destination rectangles are the same, as a multisample resolve cannot scale.
        // The scissor test clips blits too, which is why render and draw_hdr turn it off first.
        glBlitFramebuffer(x0, y0, x1, y1, x0, y0, x1, y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
};

// The GPU copy of one stored image. Either texture or target is in use, and texture_for drops the
// other when the image changes kind. Revision, size and kind together tell whether the copy is
// still current.
struct Renderer::ImageTexture {
    std::uint64_t revision = 0;
    bool opaque = false;             // every texel's alpha is 1 (plain images)
    glm::uvec2 size{0};
    gl::Texture texture;             // plain images
    std::unique_ptr<Target> target;  // render-target images
    GLuint name() const { return target ? target->texture.get() : texture.get(); }
};

namespace {

// Acts on the texture bound to the active unit. The filter must be set because GL's default
// minifying filter expects mipmaps, and these textures have only level 0, which would leave them
// incomplete.
void set_sampling(GLenum filter) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

GLenum pixel_type(GLenum format) { return format == GL_RGBA16F ? GL_HALF_FLOAT : GL_UNSIGNED_BYTE; }

// Builds the texture, its framebuffer and, above one sample, the multisample pair. The result is
// marked fresh, so render redraws the whole of it. The new framebuffer and texture stay bound, so
// callers must bind their own before drawing.
std::unique_ptr<Renderer::Target> make_target(gl::ObjectCounts& counts, glm::uvec2 size, std::uint32_t samples,
                                              GLenum format, const std::uint8_t* pixels) {
    auto t = std::make_unique<Renderer::Target>();
    t->size = size;
    t->samples = samples;
    t->format = format;
    t->texture = gl::Texture(counts);
    glBindTexture(GL_TEXTURE_2D, t->texture.get());
    set_sampling(GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // The pixels are bytes and cannot be read as half floats, so a float target gets none. A null
    // pointer still allocates storage, with undefined contents.
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), GLsizei(size.x), GLsizei(size.y), 0, GL_RGBA, pixel_type(format),
                 format == GL_RGBA16F ? nullptr : pixels);
    t->framebuffer = gl::Framebuffer(counts);
    glBindFramebuffer(GL_FRAMEBUFFER, t->framebuffer.get());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->texture.get(), 0);
    if (samples > 1) {
        t->msaa = gl::Renderbuffer(counts);
        glBindRenderbuffer(GL_RENDERBUFFER, t->msaa.get());
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, GLsizei(samples), format, GLsizei(size.x), GLsizei(size.y));
        t->msaa_framebuffer = gl::Framebuffer(counts);
        glBindFramebuffer(GL_FRAMEBUFFER, t->msaa_framebuffer.get());
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t->msaa.get());
        // GL cannot blit into a multisample buffer, so it starts transparent whatever the pixels.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    return t;
}

// Camera viewports count y from the top and GL from the bottom. In a target 600 high, a viewport
// at y 100 with height 200 starts at GL y 600 - 100 - 200 = 300.
void set_viewport(const PreparedCamera& c) {
    glViewport(GLint(c.viewport_position.x), GLint(c.target_size.y - c.viewport_position.y - c.viewport_size.y),
               GLsizei(c.viewport_size.x), GLsizei(c.viewport_size.y));
}

// Leaves the framebuffer bound, and draw_hdr counts on that when it draws right after clearing.
// The clear is clipped by the scissor rectangle in force.
void clear_to(GLuint framebuffer, LinearRgba color) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glClearColor(color.r, color.g, color.b, color.a);
    glClear(GL_COLOR_BUFFER_BIT);
}

// The test stays on until it is disabled and limits clears and blits as well as draws.
void set_scissor(const PixelRect& r) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(r.x0, r.y0, r.width(), r.height());
}

}  // namespace

// Needs a current GL context. The four programs come first, and a shader that fails to build stops
// the process here rather than in the middle of a frame.
Renderer::Renderer() {
    sprite_program_ = gl::link_program(counts_, "sprite", shaders::sprite_vertex, shaders::sprite_fragment);
    downsample_program_ = gl::link_program(counts_, "bloom downsample", shaders::fullscreen_vertex,
                                           shaders::downsample_fragment);
    upsample_program_ = gl::link_program(counts_, "bloom upsample", shaders::fullscreen_vertex,
                                         shaders::upsample_fragment);
    composite_program_ = gl::link_program(counts_, "hdr composite", shaders::fullscreen_vertex,
                                          shaders::composite_fragment);
    view_projection_location_ = glGetUniformLocation(sprite_program_.get(), "view_projection");

    vertex_array_ = gl::VertexArray(counts_);
    // The fullscreen passes draw three vertices without attributes, but a core profile still wants
    // a vertex array bound.
    empty_array_ = gl::VertexArray(counts_);
    vertex_buffer_ = gl::Buffer(counts_);
    index_buffer_ = gl::Buffer(counts_);
    // Bound before the buffers because the vertex array records the index buffer binding, and each
    // attribute pointer records the vertex buffer bound when it is set. Drawing later needs just
    // this one bind.
    glBindVertexArray(vertex_array_.get());
    glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer_.get());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer_.get());
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    // Attribute slots 0, 1 and 2 must match the inputs of the sprite vertex shader. The last
    // argument is a byte offset into the vertex buffer, passed as a pointer.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, position)));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, uv)));
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, color)));
    glBindVertexArray(0);

    // One opaque white texel: texture_for returns it for untextured batches and for images or
    // glyph pages that are missing, and draw_hdr binds it as the bloom input when a camera has no
    // bloom.
    white_ = gl::Texture(counts_);
    glBindTexture(GL_TEXTURE_2D, white_.get());
    set_sampling(GL_NEAREST);
    const std::uint8_t white[4] = {255, 255, 255, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    bloom_framebuffer_ = gl::Framebuffer(counts_);
}

// Defined here because the owning pointers need the full Target and ImageTexture types, which are
// completed in this file.
Renderer::~Renderer() = default;

// Drops the GPU copy, including a picture drawn into a render target. An id that was never
// uploaded is ignored, and the next texture_for call makes the copy again if the image still
// exists.
void Renderer::forget_image(ImageId id) { images_.erase(id_key(id)); }

// Finds or makes the target for an image, or for the window when there is none. The image must be
// in the store and marked as a render target. The size applies to the window alone, since an image
// target takes its image's size. The reference lasts until that target is remade or forgotten.
Renderer::Target& Renderer::target_for(std::optional<ImageId> target_image, glm::uvec2 size, std::uint32_t samples,
                                       const RenderAssetSource& assets) {
    if (target_image) {
        // Called for its effect: it creates or refreshes the cache entry that the next line reads.
        texture_for({TextureKind::Image, id_key(*target_image)}, assets);
        auto& entry = images_.at(id_key(*target_image));
        // texture_for makes targets with one sample, so a camera that wants 4 gets its target
        // rebuilt here. The rebuilt target is fresh and is therefore redrawn in full.
        if (entry->target->samples != samples) {
            const Image* image = assets.image(*target_image);
            entry->target = make_target(counts_, entry->size, samples, GL_SRGB8_ALPHA8, image->pixels.data());
        }
        return *entry->target;
    }
    if (!window_ || window_->size != size || window_->samples != samples)
        window_ = make_target(counts_, size, samples, GL_SRGB8_ALPHA8, nullptr);
    return *window_;
}

// Turns a reference into a GL texture name, uploading the image first when the cached copy is out
// of date. An image missing from the store gives white even if an older copy is cached.
GLuint Renderer::texture_for(TextureRef ref, const RenderAssetSource& assets) {
    if (ref.kind == TextureKind::White) return white_.get();
    if (ref.kind == TextureKind::Glyphs) return ref.id < glyph_pages_.size() ? glyph_pages_[ref.id].get() : white_.get();
    // The key holds the id's first part in the low 32 bits and the second in the high 32:
    // 0x0000000200000005 gives {5, 2}. It has to agree with id_key, because both index images_.
    ImageId id{std::uint32_t(ref.id & 0xffffffffu), std::uint32_t(ref.id >> 32)};
    const Image* image = assets.image(id);
    if (!image) return white_.get();
    auto& entry = images_[ref.id];
    const glm::uvec2 size{image->width, image->height};
    if (entry && entry->revision == image->revision && entry->size == size && bool(entry->target) == image->render_target)
        return entry->name();
    if (!entry) entry = std::make_unique<ImageTexture>();
    entry->revision = image->revision;
    entry->size = size;
    const GLenum format = image->srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8;
    // Too few bytes for the size means no upload, only storage, so GL never reads past the end. A
    // 2x2 image needs 16 bytes.
    const std::uint8_t* pixels = image->pixels.size() >= std::size_t(size.x) * size.y * 4 ? image->pixels.data() : nullptr;
    if (image->render_target) {
        entry->texture.reset();
        entry->target = make_target(counts_, size, 1, format, pixels);
    } else {
        entry->target.reset();
        // An existing texture keeps its name, and glTexImage2D replaces its storage even when the
        // size differs.
        if (!entry->texture) entry->texture = gl::Texture(counts_);
        glBindTexture(GL_TEXTURE_2D, entry->texture.get());
        set_sampling(GL_LINEAR);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), GLsizei(size.x), GLsizei(size.y), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     pixels);
        entry->opaque = pixels != nullptr;
        // Looks at each alpha byte (3, 7, 11 and so on) and stops at the first that is not 255.
        // covers_opaquely uses the result to skip a clear; an image without usable pixels never
        // counts as opaque.
        for (std::size_t i = 3; entry->opaque && i < std::size_t(size.x) * size.y * 4; i += 4)
            entry->opaque = pixels[i] == 255;
    }
    return entry->name();
}

// Brings one texture per atlas page up to date, uploading as little as it can. glyph_revisions_
// runs parallel to glyph_pages_ and holds the page revision each texture was copied from.
void Renderer::sync_glyph_pages(const text::GlyphAtlas& glyphs) {
    const auto& pages = glyphs.pages();
    if (glyph_pages_.size() > pages.size()) {
        glyph_pages_.resize(pages.size());
        glyph_revisions_.resize(pages.size());
    }
    // Pages have one byte per pixel, so a row need not be a multiple of four bytes long, which GL
    // assumes by default.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (i == glyph_pages_.size()) {
            glyph_pages_.emplace_back(counts_);
            glyph_revisions_.push_back(0);
            glBindTexture(GL_TEXTURE_2D, glyph_pages_[i].get());
            set_sampling(GL_LINEAR);
            // Samples read as (1, 1, 1, coverage), so a glyph acts like a white picture with alpha
            // and needs no shader of its own.
            const GLint swizzle[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
            glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
        }
        if (glyph_revisions_[i] == pages[i].revision) continue;
        glBindTexture(GL_TEXTURE_2D, glyph_pages_[i].get());
        // A copy older than the last full rewrite cannot be patched. A new texture starts at
        // revision 0 and has no storage until this branch runs, so a page's rewritten value must
        // be above 0 from the start.
        if (glyph_revisions_[i] < pages[i].rewritten) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, text::GlyphAtlas::page_size, text::GlyphAtlas::page_size, 0, GL_RED,
                         GL_UNSIGNED_BYTE, pages[i].pixels.data());
        } else {
            // Only the glyphs added since this copy was made.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, text::GlyphAtlas::page_size);
            // The row length makes GL step by whole page rows while reading a small rectangle. A
            // glyph at x 3, y 2 starts at byte 2 * page_size + 3.
            for (const auto& c : pages[i].changes) {
                if (c.revision <= glyph_revisions_[i]) continue;
                glTexSubImage2D(GL_TEXTURE_2D, 0, c.x, c.y, c.width, c.height, GL_RED, GL_UNSIGNED_BYTE,
                                &pages[i].pixels[std::size_t(c.y) * text::GlyphAtlas::page_size + c.x]);
            }
            // Left set, it would make later image uploads read their rows at the page's stride.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        }
        glyph_revisions_[i] = pages[i].revision;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

// Tells whether the camera's first quad is sure to hide the clear colour across the whole target.
// False is the cautious answer and merely costs a clear, so a case that is hard to judge returns
// false.
bool Renderer::covers_opaquely(const PreparedFrame& frame, const PreparedCamera& camera, const RenderAssetSource& assets) {
    if (camera.batch_count == 0 || camera.viewport_position != glm::uvec2(0) || camera.viewport_size != camera.target_size)
        return false;
    const Batch& first = frame.batches[camera.first_batch];
    if (first.lines || first.texture.kind != TextureKind::Image || first.index_count < 6) return false;
    // Makes sure the opaque flag read below belongs to the image's current revision.
    texture_for(first.texture, assets);
    const auto it = images_.find(first.texture.id);
    if (it == images_.end() || it->second->target || !it->second->opaque) return false;
    // The first quad (two triangles on four corners), untinted in alpha, axis-aligned and reaching
    // past every edge of the viewport.
    glm::vec2 lo(std::numeric_limits<float>::max()), hi(std::numeric_limits<float>::lowest());
    std::vector<glm::vec2> corners;
    for (std::uint32_t k = 0; k < 6; ++k) {
        const Vertex& v = frame.vertices[frame.indices[first.first_index + k]];
        // Written as a negated test so that a NaN alpha is turned down too; the test on w works
        // the same way.
        if (!(v.color.a >= 1.0f)) return false;
        const glm::vec4 clip = camera.view_projection * glm::vec4(v.position, 1.0f);
        if (!(clip.w > 0.0f)) return false;
        const glm::vec2 ndc = glm::vec2(clip) / clip.w;
        lo = glm::min(lo, ndc);
        hi = glm::max(hi, ndc);
        corners.push_back(ndc);
    }
    // The viewport spans -1 to 1 in these coordinates. A quad from -1.2 to 1.1 passes, while one
    // that starts at -0.99 would leave a strip uncovered.
    if (!(lo.x <= -1.0f && lo.y <= -1.0f && hi.x >= 1.0f && hi.y >= 1.0f)) return false;
    // A rotated quad has corners off its bounding box and fails here. The comparison is exact, so
    // rounding can reject a good quad, at the price of one clear.
    for (const glm::vec2& c : corners)
        if ((c.x != lo.x && c.x != hi.x) || (c.y != lo.y && c.y != hi.y)) return false;
    // Both triangles together: the corners include all four of the box.
    auto has = [&](float x, float y) {
        return std::any_of(corners.begin(), corners.end(), [&](glm::vec2 c) { return c.x == x && c.y == y; });
    };
    // Besides the four corners, the indices must follow the pattern a, b, c, a, c, d, in which the
    // two triangles share the edge a-c.
    return has(lo.x, lo.y) && has(lo.x, hi.y) && has(hi.x, lo.y) && has(hi.x, hi.y) &&
           frame.indices[first.first_index] == frame.indices[first.first_index + 3] &&
           frame.indices[first.first_index + 2] == frame.indices[first.first_index + 4];
}

// Draws the camera's batches in order, which matters because they blend over each other. The
// caller sets up framebuffer, viewport and scissor, and the geometry must already be uploaded.
void Renderer::draw_batches(const PreparedFrame& frame, const PreparedCamera& camera, const RenderAssetSource& assets) {
    glUseProgram(sprite_program_.get());
    glUniformMatrix4fv(view_projection_location_, 1, GL_FALSE, &camera.view_projection[0][0]);
    glBindVertexArray(vertex_array_.get());
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // Alpha uses a factor of one so that the target gathers true coverage. A half-transparent
    // sprite over an empty target leaves alpha 0.5, where the colour factor would give 0.25.
    // Colour over an empty target thus ends up premultiplied, as the composite in draw_hdr
    // expects.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // Zero is never the name of a generated texture, so the first batch always binds.
    GLuint bound = 0;
    for (std::uint32_t b = camera.first_batch; b < camera.first_batch + camera.batch_count; ++b) {
        const Batch& batch = frame.batches[b];
        if (batch.index_count == 0) continue;
        GLuint texture = texture_for(batch.texture, assets);
        if (texture != bound) {
            glBindTexture(GL_TEXTURE_2D, texture);
            bound = texture;
        }
        // The last argument is a byte offset into the index buffer: first_index 6 becomes 24.
        glDrawElements(batch.lines ? GL_LINES : GL_TRIANGLES, GLsizei(batch.index_count), GL_UNSIGNED_INT,
                       reinterpret_cast<void*>(std::size_t(batch.first_index) * sizeof(std::uint32_t)));
        ++draw_calls_;
    }
    glBindVertexArray(0);
}

// How much a bloom mip adds (the low-frequency boost lifts wide mips, the high pass cuts them).
static float bloom_mip_weight(const Bloom& b, std::size_t mip, std::size_t max_mip) {
    // Runs from 0 at the largest mip to 1 at the smallest; a lone mip would otherwise divide by
    // zero.
    const float t = max_mip == 0 ? 0.0f : float(mip) / float(max_mip);
    float boost = 0.0f;
    // A curvature of 1 or more would break the exponent, so it gives no boost. Curvature 0.5 makes
    // the exponent 2, and at t = 0.5 the boost is 1 - 0.25 = 0.75 of its setting.
    if (b.low_frequency_boost > 0.0f && b.low_frequency_boost_curvature < 1.0f)
        boost = (1.0f - std::pow(1.0f - t, 1.0f / (1.0f - b.low_frequency_boost_curvature))) * b.low_frequency_boost;
    // Full weight up to the set frequency, then a straight fall to zero at twice that. With 0.25,
    // t = 0.375 gives 0.5.
    const float high_pass =
        b.high_pass_frequency > 0.0f
            ? 1.0f - std::clamp((t - b.high_pass_frequency) / b.high_pass_frequency, 0.0f, 1.0f)
            : 1.0f;
    return (b.intensity + boost) * high_pass;
}

// Shrinks the HDR picture through a chain of mips, then adds them back from the smallest up,
// leaving the sum in bloom_mips_[0] for draw_hdr to composite. The scissor test must be off, or
// the passes would miss parts of the mips.
void Renderer::bloom(const Bloom& settings, GLuint hdr_texture, glm::uvec2 size) {
    // Mip 0 has its larger side at max_mip_dimension; each next mip halves it, down to a few pixels.
    const float scale = float(std::max<std::uint32_t>(settings.max_mip_dimension, 1)) / float(std::max(size.x, size.y));
    // The scale is capped at 1, so a small target is never enlarged.
    glm::uvec2 mip = glm::max(glm::uvec2(glm::round(glm::vec2(size) * std::min(scale, 1.0f))), glm::uvec2(1));
    std::vector<glm::uvec2> sizes;
    // For 1920x1080 with a maximum of 512 the chain is 512x288, 256x144, 128x72, 64x36, 32x18,
    // 16x9, 8x4, 4x2, which also reaches the limit of eight.
    while (sizes.size() < 8 && mip.x >= 2 && mip.y >= 2) {
        sizes.push_back(mip);
        mip /= 2u;
    }
    // A target too thin for the loop still gets one mip, so bloom_mips_[0] exists and sizes.size()
    // - 1 cannot wrap.
    if (sizes.empty()) sizes.push_back(mip);
    if (sizes != bloom_sizes_) {
        bloom_sizes_ = sizes;
        bloom_mips_.clear();
        for (glm::uvec2 s : sizes) {
            bloom_mips_.emplace_back(counts_);
            glBindTexture(GL_TEXTURE_2D, bloom_mips_.back().get());
            set_sampling(GL_LINEAR);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, GLsizei(s.x), GLsizei(s.y), 0, GL_RGBA, GL_HALF_FLOAT, nullptr);
        }
    }
    glDisable(GL_BLEND);
    glBindVertexArray(empty_array_.get());
    glBindFramebuffer(GL_FRAMEBUFFER, bloom_framebuffer_.get());
    glActiveTexture(GL_TEXTURE0);
    const GLuint down = downsample_program_.get();
    glUseProgram(down);
    glUniform1i(glGetUniformLocation(down, "source"), 0);
    glUniform1f(glGetUniformLocation(down, "threshold"), settings.threshold);
    glUniform1f(glGetUniformLocation(down, "knee"), settings.threshold * settings.threshold_softness);
    glm::uvec2 source_size = size;
    GLuint source = hdr_texture;
    // Each pass reads the picture before it, the scene first and then the previous mip, so no
    // texture is read while being written. The prefilter flag is set for the first pass alone.
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, bloom_mips_[i].get(), 0);
        glViewport(0, 0, GLsizei(sizes[i].x), GLsizei(sizes[i].y));
        glBindTexture(GL_TEXTURE_2D, source);
        glUniform2f(glGetUniformLocation(down, "texel"), 1.0f / float(source_size.x), 1.0f / float(source_size.y));
        glUniform1i(glGetUniformLocation(down, "prefilter"), i == 0);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        source = bloom_mips_[i].get();
        source_size = sizes[i];
    }
    const GLuint up = upsample_program_.get();
    glUseProgram(up);
    glUniform1i(glGetUniformLocation(up, "source"), 0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_CONSTANT_COLOR, GL_ONE);  // additive, each mip weighted
    // With eight mips i runs from 6 down to 0, and with one the body never runs. Going upwards
    // from the smallest lets a mip collect the smaller ones before it is added to the next.
    for (std::size_t i = sizes.size() - 1; i-- > 0;) {
        // The weight belongs to the mip being read, i + 1. Mip 0 is never a source here, so
        // draw_hdr passes its weight to the composite shader as the intensity.
        const float weight = bloom_mip_weight(settings, i + 1, sizes.size() - 1);
        glBlendColor(weight, weight, weight, weight);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, bloom_mips_[i].get(), 0);
        glViewport(0, 0, GLsizei(sizes[i].x), GLsizei(sizes[i].y));
        glBindTexture(GL_TEXTURE_2D, bloom_mips_[i + 1].get());
        glUniform2f(glGetUniformLocation(up, "texel"), settings.scale.x / float(sizes[i + 1].x),
                    settings.scale.y / float(sizes[i + 1].y));
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
}

// The float drawing covers the camera's whole drawn area, not just the damage, so that a later
// frame with other damage can reuse it. Damage limits only the composite.
void Renderer::draw_hdr(const PreparedFrame& frame, const PreparedCamera& camera, Target& target,
                        const RenderAssetSource& assets, const PixelRect& damage, bool changed) {
    // Only the part of the target the camera draws on (grown by the glow's reach) is cleared,
    // drawn, resolved and composited: a HUD covers a small part of the window. An unchanged
    // drawing is composited again from the float target as it was left.
    if (changed || !hdr_valid_) {
        const PixelRect rect = drawn_rect(frame, camera, composite_margin(camera));
        // Has to be read before the next line drops hdr_valid_.
        const PixelRect stale = hdr_valid_ ? hdr_rect_ : PixelRect::whole(camera.target_size);
        hdr_valid_ = false;
        if (rect.empty()) {
            // The remembered empty rectangle makes later calls with an unchanged camera return
            // before they touch hdr_, which may not exist yet.
            hdr_rect_ = rect;
            hdr_valid_ = true;
            return;  // nothing drawn: a transparent target leaves the window as it is
        }
        if (!hdr_ || hdr_->size != camera.target_size || hdr_->samples != camera.msaa_samples)
            hdr_ = make_target(counts_, camera.target_size, camera.msaa_samples, GL_RGBA16F, nullptr);
        if (hdr_->samples > 1 && !stale.empty()) {  // what the resolve leaves alone: the last drawing
            set_scissor(stale);
            clear_to(hdr_->framebuffer.get(), camera.hdr_clear);
        }
        set_scissor(rect);
        clear_to(hdr_->draw_framebuffer(), camera.hdr_clear);
        set_viewport(camera);
        draw_batches(frame, camera, assets);
        // Off before the resolve and the bloom passes, since both would be clipped by it.
        glDisable(GL_SCISSOR_TEST);
        hdr_->resolve(rect.x0, rect.y0, rect.x1, rect.y1);
        if (camera.bloom) bloom(*camera.bloom, hdr_->texture.get(), camera.target_size);
        hdr_rect_ = rect;
        hdr_valid_ = true;
    }
    // The composite blends over what is there. Outside the damage the target still shows last
    // frame's composite, and blending again would add the picture twice.
    const PixelRect composite = hdr_rect_.intersected(damage);
    if (composite.empty()) return;
    float intensity = 0.0f;
    GLuint bloom_texture = white_.get();
    if (camera.bloom) {
        // bloom_sizes_ is not empty here, because bloom ran when the float target was last drawn
        // for this camera.
        intensity = bloom_mip_weight(*camera.bloom, 0, bloom_sizes_.size() - 1);
        bloom_texture = bloom_mips_[0].get();
    }
    // Tonemap and blend the premultiplied result over the target, without clearing it.
    glBindFramebuffer(GL_FRAMEBUFFER, target.draw_framebuffer());
    // The viewport spans the whole target so that the float texture lines up with it pixel for
    // pixel; the scissor does the cutting.
    glViewport(0, 0, GLsizei(camera.target_size.x), GLsizei(camera.target_size.y));
    set_scissor(composite);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    const GLuint program = composite_program_.get();
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "scene"), 0);
    glUniform1i(glGetUniformLocation(program, "bloom"), 1);
    glUniform1f(glGetUniformLocation(program, "bloom_intensity"), intensity);
    glUniform1i(glGetUniformLocation(program, "energy_conserving"),
                camera.bloom && camera.bloom->composite_mode == BloomCompositeMode::EnergyConserving);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, bloom_texture);
    // Unit 0 goes last so that it stays active, because other uploads and binds rely on it.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, hdr_->texture.get());
    glBindVertexArray(empty_array_.get());
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glDisable(GL_SCISSOR_TEST);
    ++draw_calls_;
}

// Gives a number that changes when the referenced picture does; render stores one per batch so
// that target_damage can compare frames. A missing picture gets the largest value, so an image
// that finishes loading shows up as a change. Nothing is created or uploaded here.
std::uint64_t Renderer::texture_version(TextureRef ref, const RenderAssetSource& assets,
                                        const text::GlyphAtlas& glyphs) const {
    constexpr std::uint64_t missing = ~std::uint64_t(0);
    switch (ref.kind) {
        case TextureKind::White: return 0;
        case TextureKind::Glyphs: return ref.id < glyphs.pages().size() ? glyphs.pages()[ref.id].revision : missing;
        case TextureKind::Image: break;
    }
    const Image* image = assets.image(ImageId{std::uint32_t(ref.id & 0xffffffffu), std::uint32_t(ref.id >> 32)});
    if (!image) return missing;
    if (!image->render_target) return image->revision;
    // Drawing into a render target does not touch the image's revision, so the target's generation
    // is used instead.
    const auto it = images_.find(ref.id);
    return it != images_.end() && it->second->target ? it->second->target->generation : missing;
}

void Renderer::upload_geometry(const PreparedFrame& frame) {
    // The same vertices as last frame (nothing moved) are already in the buffers.
    // (An empty vector's data() may be null, which memcmp must not get even for zero bytes.)
    const auto same = [](const auto& a, const auto& b) {
        // The comparison is bytewise: values that are equal but stored differently just cause one
        // more upload.
        return a.size() == b.size() &&
               (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a.front())) == 0);
    };
    if (drawn_ && same(drawn_->frame.vertices, frame.vertices) && same(drawn_->frame.indices, frame.indices))
        return;
    glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer_.get());
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(frame.vertices.size() * sizeof(Vertex)), frame.vertices.data(),
                 GL_STREAM_DRAW);
    // The index buffer is reached through the vertex array's own binding, so the array must be
    // bound for the upload to land in the right buffer.
    glBindVertexArray(vertex_array_.get());
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(frame.indices.size() * sizeof(std::uint32_t)),
                 frame.indices.data(), GL_STREAM_DRAW);
    glBindVertexArray(0);
}

// Draws one frame into the off-screen targets; the window itself stays untouched until present.
// Damage is settled for all targets before the first camera draws, since a change in an image
// target also dirties the pictures that show it.
void Renderer::render(const PreparedFrame& frame, const RenderAssetSource& assets, const text::GlyphAtlas& glyphs) {
    draw_calls_ = 0;
    sync_glyph_pages(glyphs);
    // Compares with drawn_, so it must run before the end of this function replaces it.
    upload_geometry(frame);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    // Blend in linear light, store sRGB. Set before any target is made: a target's first clear
    // must see the same state as the clears after it.
    glEnable(GL_FRAMEBUFFER_SRGB);

    // Every camera on a target draws with the largest sample count any of them asks for.
    auto samples_for = [&](std::optional<ImageId> t) {
        // The result is 1 or 4, nothing between or above: a camera that asks for 2 or 8 gets 4.
        std::uint32_t samples = 1;
        for (const auto& c : frame.cameras)
            if (c.target_image == t) samples = std::max(samples, c.msaa_samples > 1 ? 4u : 1u);
        return samples;
    };
    // A multisampled target is resolved once, after the last camera that draws into it (nothing
    // samples it before then).
    auto last_on_target = [&](std::size_t i) {
        for (std::size_t k = i + 1; k < frame.cameras.size(); ++k)
            if (frame.cameras[k].target_image == frame.cameras[i].target_image) return false;
        return true;
    };

    // What changed in each target. Image targets come first, in drawing order, so that a picture
    // showing one (the minimap on the window) sees whether it changes this frame; the window last.
    DrawnFrame now{frame, std::vector<std::uint64_t>(frame.batches.size(), 0)};
    std::vector<std::optional<ImageId>> targets;
    for (const auto& c : frame.cameras)
        if (c.target_image && std::find(targets.begin(), targets.end(), c.target_image) == targets.end())
            targets.push_back(c.target_image);
    targets.push_back(std::nullopt);
    std::vector<TargetDamage> damages;
    for (const auto& t : targets) {
        const auto first = std::find_if(frame.cameras.begin(), frame.cameras.end(),
                                        [&](const PreparedCamera& c) { return c.target_image == t; });
        if (first == frame.cameras.end()) {
            // Keeps damages in step with targets when no camera draws to the window.
            damages.emplace_back();
            continue;
        }
        Target& target = target_for(t, first->target_size, samples_for(t), assets);
        // Versions must be filled in before target_damage compares them. Image targets handled
        // earlier in this loop already carry their new generation.
        for (const auto& c : frame.cameras)
            if (c.target_image == t)
                for (std::uint32_t b = c.first_batch; b < c.first_batch + c.batch_count; ++b)
                    now.versions[b] = texture_version(frame.batches[b].texture, assets, glyphs);
        TargetDamage d = target_damage(drawn_ ? &*drawn_ : nullptr, now, t);
        // A new target can have the same cameras and batches as last frame, so the comparison
        // alone might find nothing to draw.
        if (target.fresh) {
            d.rect = PixelRect::whole(target.size);
            for (std::size_t i = 0; i < frame.cameras.size(); ++i)
                if (frame.cameras[i].target_image == t) d.camera_changed[i] = true;
            target.fresh = false;
        }
        // The counter is shared by all targets, so a remade target cannot repeat a generation that
        // an earlier one had.
        if (!d.rect.empty()) target.generation = ++generations_;
        damages.push_back(std::move(d));
    }
    auto damage_of = [&](std::optional<ImageId> t) -> const TargetDamage& {
        return damages[std::size_t(std::find(targets.begin(), targets.end(), t) - targets.begin())];
    };
    // One float target serves one HDR camera; with more, each draws afresh.
    const auto hdr_cameras = std::count_if(frame.cameras.begin(), frame.cameras.end(),
                                           [](const PreparedCamera& c) { return c.hdr; });
    if (hdr_cameras > 1) hdr_valid_ = false;

    for (std::size_t i = 0; i < frame.cameras.size(); ++i) {
        const PreparedCamera& camera = frame.cameras[i];
        const TargetDamage& damage = damage_of(camera.target_image);
        if (damage.rect.empty()) continue;  // its target keeps the picture it has
        Target& target = target_for(camera.target_image, camera.target_size, samples_for(camera.target_image), assets);
        // Damage is shared by the cameras on a target: if one changes, each of them redraws inside
        // this rectangle, which keeps their stacking right.
        const PixelRect rect = damage.rect.intersected(PixelRect::whole(target.size));
        set_scissor(rect);
        // A clear that the first picture hides everywhere (an opaque background over the whole
        // view) is skipped: on a software driver it costs as much as drawing the picture.
        if (camera.target_clear && (camera.hdr || !covers_opaquely(frame, camera, assets)))
            clear_to(target.draw_framebuffer(), *camera.target_clear);
        // The float target must use the sample count chosen for the whole target, which may differ
        // from what this camera asked for.
        PreparedCamera drawn = camera;
        drawn.msaa_samples = target.samples;
        if (camera.hdr) {
            draw_hdr(frame, drawn, target, assets, rect, damage.camera_changed[i] || hdr_cameras > 1);
        } else {
            // Bound here again because the clear, which would have bound it, may have been
            // skipped.
            glBindFramebuffer(GL_FRAMEBUFFER, target.draw_framebuffer());
            set_viewport(camera);
            draw_batches(frame, camera, assets);
        }
        glDisable(GL_SCISSOR_TEST);
        if (!last_on_target(i)) continue;
        glDisable(GL_FRAMEBUFFER_SRGB);  // resolves copy samples as stored
        target.resolve(rect.x0, rect.y0, rect.x1, rect.y1);
        glEnable(GL_FRAMEBUFFER_SRGB);
    }
    // Added up rather than replaced, so that several renders before one present lose no damage.
    window_damage_ = window_damage_.united(damage_of(std::nullopt).rect);
    drawn_ = std::move(now);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Copies the changed part of the window target to the back buffer and returns the rectangle it
// wrote, empty when nothing changed. It reads the resolved framebuffer, so render must have
// finished first.
PixelRect Renderer::present(glm::uvec2 size) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_SCISSOR_TEST);
    const PixelRect whole = PixelRect::whole(size);
    if (!window_ || window_->size != size) {
        // Nothing drawn for a window of this size yet.
        glViewport(0, 0, GLsizei(size.x), GLsizei(size.y));
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // The black fill is not a real picture, so the next call copies everything.
        back_buffer_valid_ = false;
        window_damage_ = {};
        return whole;
    }
    PixelRect r = window_damage_.intersected(whole);
    // A partial copy relies on the back buffer still holding what the last call left there. After
    // a resize or a black fill it does not, and the whole picture is copied.
    if (!back_buffer_valid_ || back_buffer_size_ != size) r = whole;
    window_damage_ = {};
    back_buffer_valid_ = true;
    back_buffer_size_ = size;
    if (r.empty()) return r;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, window_->framebuffer.get());
    // Conversion was switched off above, so stored sRGB values reach the window as they are.
    glBlitFramebuffer(r.x0, r.y0, r.x1, r.y1, r.x0, r.y0, r.x1, r.y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return r;
}

}  // namespace engine::render
