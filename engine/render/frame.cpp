/*
 * Turns a frame's extracted cameras and drawables into vertices, indices and batches ready for
 * drawing. prepare_frame sorts the active cameras, resolves target, viewport and projection for
 * each, then filters the drawables by layer and depth and sorts them. Emitter appends the sorted
 * items to the shared output arrays, transforming them to world space on the CPU so that items
 * with different transforms can share a batch. A camera owns a contiguous run of batches, so it
 * has to be stored in the output before its items are emitted.
 */
#include "engine/render/frame.hpp"

#include <algorithm>
#include <cmath>

namespace engine::render {

// Clearing the vectors keeps their capacity, so later frames can reuse the memory.
void PreparedFrame::clear() {
    vertices.clear();
    indices.clear();
    batches.clear();
    cameras.clear();
}

namespace {

struct Emitter {
    PreparedFrame& out;
    const RenderAssetSource& assets;
    text::TextEngine& texts;
    float pixels_per_unit = 1.0f;  // of the current camera, for choosing text raster sizes

    // Continues the last batch when texture and primitive match, or opens an empty one. Call it
    // before appending indices: a new batch starts at the current end of the index array, and the
    // emitting method raises its count afterwards.
    void begin(TextureRef texture, bool lines) {
        if (!out.batches.empty()) {
            Batch& last = out.batches.back();
            // The last batch belongs to the current camera only if one was opened since its
            // first_batch; without this test, geometry would join the previous camera's draw call.
            const bool same_camera = out.batches.size() > out.cameras.back().first_batch;
            if (same_camera && last.texture == texture && last.lines == lines) return;
        }
        out.batches.push_back({texture, lines, std::uint32_t(out.indices.size()), 0});
    }
    // Adds to the batch chosen by the preceding begin. Corners are in the item's local units at z
    // 0.
    void quad(const glm::mat4& m, glm::vec2 min, glm::vec2 max, glm::vec2 uv_min, glm::vec2 uv_max, glm::vec4 color) {
        const auto base = std::uint32_t(out.vertices.size());
        // Affine corners from the matrix columns: origin + x * axis_x + y * axis_y.
        const glm::vec3 ax(m[0]), ay(m[1]), origin(m[3]);
        const glm::vec3 left = origin + ax * min.x, right = origin + ax * max.x;
        const glm::vec3 top = ay * max.y, bottom = ay * min.y;
        out.vertices.resize(base + 4);
        // Taken after the resize, which may move the storage.
        Vertex* v = &out.vertices[base];
        // uv_min is the top-left of the picture, which sits at the quad's top (max.y).
        v[0] = {left + top, {uv_min.x, uv_min.y}, color};
        v[1] = {right + top, {uv_max.x, uv_min.y}, color};
        v[2] = {right + bottom, {uv_max.x, uv_max.y}, color};
        v[3] = {left + bottom, {uv_min.x, uv_max.y}, color};
        const std::size_t i = out.indices.size();
        out.indices.resize(i + 6);
        std::uint32_t* idx = &out.indices[i];
        // Two triangles, 0 1 2 and 0 2 3, share the diagonal from top left to bottom right.
        idx[0] = base; idx[1] = base + 1; idx[2] = base + 2; idx[3] = base; idx[4] = base + 2; idx[5] = base + 3;
        out.batches.back().index_count += 6;
    }

    // Draws nothing if the image is absent or empty, or if the atlas layout is absent or the index
    // is past its end.
    void sprite(const Drawable& d, const Sprite& s) {
        const Image* image = assets.image(s.image);
        if (!image || image->width == 0 || image->height == 0) return;
        glm::vec2 uv_min{0.0f}, uv_max{1.0f}, size = image->size();
        if (s.texture_atlas) {
            const TextureAtlasLayout* layout = assets.atlas_layout(s.texture_atlas->layout);
            if (!layout || s.texture_atlas->index >= layout->len()) return;
            const auto& rect = layout->textures[s.texture_atlas->index];
            // Pixel rectangles become fractions of the image. A cell from (32, 0) to (64, 32) in a
            // 128 x 64 image gives u 0.25 to 0.5, v 0 to 0.5 and a size of 32 x 32.
            uv_min = glm::vec2(rect.min) / image->size();
            uv_max = glm::vec2(rect.max) / image->size();
            size = glm::vec2(rect.max - rect.min);
        }
        // Changes the quad but not the part of the picture it shows, so the picture stretches.
        if (s.custom_size) size = *s.custom_size;
        // Flipping swaps texture coordinates and leaves the corners in place.
        if (s.flip_x) std::swap(uv_min.x, uv_max.x);
        if (s.flip_y) std::swap(uv_min.y, uv_max.y);
        if (image->render_target) {  // a target's first row is its bottom
            uv_min.y = 1.0f - uv_min.y;
            uv_max.y = 1.0f - uv_max.y;
        }
        begin({TextureKind::Image, id_key(s.image.id())}, false);
        quad(d.transform.matrix, -size * 0.5f, size * 0.5f, uv_min, uv_max, s.color.vec());
    }

    // Vertices are copied whole, while index groups that refer outside the mesh are dropped.
    void mesh(const Drawable& d, const MeshDraw& m) {
        const Mesh* mesh = assets.mesh(m.mesh);
        if (!mesh || mesh->positions.empty()) return;
        const bool lines = mesh->topology != Topology::TriangleList;
        begin({TextureKind::White, 0}, lines);
        const auto base = std::uint32_t(out.vertices.size());
        const glm::vec4 tint = m.material_color.vec();
        const std::size_t n = mesh->positions.size();
        // Vertex colours count only when there is one per position; otherwise the material colour
        // is used alone.
        const bool colored = mesh->colors.size() == n;
        const glm::mat4& mt = d.transform.matrix;
        const glm::vec3 ax(mt[0]), ay(mt[1]), az(mt[2]), origin(mt[3]);
        out.vertices.resize(base + n);
        Vertex* v = &out.vertices[base];
        for (std::size_t i = 0; i < n; ++i) {
            const glm::vec3& p = mesh->positions[i];
            v[i] = {origin + ax * p.x + ay * p.y + az * p.z, {0.5f, 0.5f}, colored ? mesh->colors[i] * tint : tint};
        }
        const std::size_t before = out.indices.size();
        // A mesh without indices uses its positions in order.
        auto index = [&](std::size_t i) -> std::uint32_t {
            return mesh->indices.empty() ? std::uint32_t(i) : mesh->indices[i];
        };
        const std::size_t count = mesh->indices.empty() ? n : mesh->indices.size();
        auto valid = [&](std::uint32_t i) { return i < n; };
        if (mesh->topology == Topology::LineStrip) {
            // Strips are split into separate segments so they can share a batch with other lines:
            // points 0 1 2 become 0 1 and 1 2.
            for (std::size_t i = 1; i < count; ++i)
                if (valid(index(i - 1)) && valid(index(i)))
                    out.indices.insert(out.indices.end(), {base + index(i - 1), base + index(i)});
        } else {
            const std::size_t group = lines ? 2 : 3;
            // An incomplete group at the end is left out, and one invalid index discards its whole
            // group.
            for (std::size_t i = 0; i + group <= count; i += group) {
                bool ok = true;
                for (std::size_t k = 0; k < group; ++k) ok = ok && valid(index(i + k));
                if (!ok) continue;
                for (std::size_t k = 0; k < group; ++k) out.indices.push_back(base + index(i + k));
            }
        }
        // Counted from what was really appended, since groups may have been skipped; it can be 0.
        out.batches.back().index_count += std::uint32_t(out.indices.size() - before);
    }

    // Lays the text out in its own units but picks glyph bitmaps for the size they will have on
    // screen, so scaled or zoomed text keeps its detail.
    void text(const Drawable& d, const TextDraw& t) {
        if (!t.font || t.text.empty() || !(t.size > 0.0f)) return;
        const text::TextLayout layout = texts.layout(*t.font, t.text, t.size, std::nullopt, t.justify);
        const glm::mat4& m = d.transform.matrix;
        // Under uneven scaling the longer axis decides, so neither direction is rasterised too
        // small.
        const float world_scale = std::max(glm::length(glm::vec3(m[0])), glm::length(glm::vec3(m[1])));
        // Size 20, scale 2 and 1.5 pixels per unit ask for a raster size of 60.
        const float raster_px = t.size * world_scale * pixels_per_unit;
        const glm::vec2 half = layout.size * 0.5f;
        const glm::vec4 color = t.color.vec();
        const float page = float(text::GlyphAtlas::page_size);
        for (const auto& g : layout.glyphs) {
            const text::AtlasGlyph& a = texts.atlas().glyph(*t.font, g.glyph, raster_px);
            if (a.width == 0) continue;
            // Uses the size the glyph was really rasterised at. With text size 20 and raster size
            // 60, k is 1/3 and a bitmap 30 pixels wide covers 10 units.
            const float k = t.size / a.raster_size;  // raster pixels -> text units
            // Layout y runs down from the box top; world y runs up from the box centre.
            const glm::vec2 min{g.position.x + a.left * k - half.x, half.y - g.position.y + (a.top - a.height) * k};
            const glm::vec2 max{min.x + a.width * k, min.y + a.height * k};
            // Asked per glyph because neighbouring glyphs may sit on different atlas pages.
            begin({TextureKind::Glyphs, a.page}, false);
            quad(m, min, max, glm::vec2(a.x, a.y) / page, glm::vec2(a.x + a.width, a.y + a.height) / page, color);
        }
    }

    // The ends are already in world space, so the drawable's transform is not applied.
    void line(const LineDraw& l) {
        begin({TextureKind::White, 0}, true);
        const auto base = std::uint32_t(out.vertices.size());
        out.vertices.push_back({l.line.start, {0.5f, 0.5f}, l.line.start_color.vec()});
        out.vertices.push_back({l.line.end, {0.5f, 0.5f}, l.line.end_color.vec()});
        out.indices.insert(out.indices.end(), {base, base + 1});
        out.batches.back().index_count += 2;
    }
};

// A line is represented by its end with the greater z, the same end whose depth drawable_z returns
// for sorting.
glm::vec3 drawable_position(const Drawable& d) {
    if (const auto* l = std::get_if<LineDraw>(&d.what)) return l->line.start.z >= l->line.end.z ? l->line.start : l->line.end;
    return glm::vec3(d.transform.matrix[3]);
}

float drawable_z(const Drawable& d) {
    if (const auto* l = std::get_if<LineDraw>(&d.what)) return std::max(l->line.start.z, l->line.end.z);
    return d.transform.matrix[3].z;
}

// Items at the same depth may be drawn in any order: grouping them by what they sample lets
// consecutive ones share a draw call (untextured meshes and lines first, then pictures, then text).
std::uint64_t drawable_texture(const Drawable& d) {
    // The added 1 keeps an image whose key is 0 apart from the untextured group.
    if (const auto* s = std::get_if<SpriteDraw>(&d.what)) return id_key(s->sprite.image.id()) + 1;
    if (std::holds_alternative<TextDraw>(d.what)) return ~std::uint64_t(0);
    return 0;
}

}  // namespace

void prepare_frame(const FrameInput& input, const RenderAssetSource& assets, text::TextEngine& texts,
                   PreparedFrame& out) {
    out.clear();
    std::vector<const CameraView*> cameras;
    for (const auto& c : input.cameras)
        if (c.camera.is_active) cameras.push_back(&c);
    // Stable, so cameras of equal order keep their input order.
    std::stable_sort(cameras.begin(), cameras.end(),
                     [](const CameraView* a, const CameraView* b) { return a->camera.order < b->camera.order; });

    // Targets already claimed by an earlier camera this frame; later cameras on them draw over the
    // result without clearing.
    std::vector<std::optional<ImageId>> drawn_targets;
    struct Visible {
        float z;
        std::uint64_t texture;
        std::uint32_t index;
    };
    std::vector<Visible> visible;
    Emitter emit{out, assets, texts};
    for (const CameraView* view : cameras) {
        const Camera& camera = view->camera;
        glm::uvec2 target_size = input.window_physical_size;
        float scale_factor = input.window_scale_factor;
        std::optional<ImageId> target_image;
        if (const auto* image_target = std::get_if<ImageTarget>(&camera.target)) {
            target_image = image_target->image.id();
            const Image* image = assets.image(image_target->image);
            // A camera whose image is absent or not a render target is skipped before it can claim
            // the target.
            if (!image || !image->render_target) continue;
            target_size = {image->width, image->height};
            scale_factor = 1.0f;
        }
        if (target_size.x == 0 || target_size.y == 0) continue;
        PreparedCamera prepared;
        // The pointer refers into input.cameras, so the difference is the camera's position there,
        // before sorting.
        prepared.camera_index = std::uint32_t(view - input.cameras.data());
        prepared.target_image = target_image;
        prepared.target_size = target_size;
        prepared.viewport_size = target_size;
        if (camera.viewport) {
            // Clamp the viewport into the target.
            prepared.viewport_position = glm::min(camera.viewport->physical_position, target_size);
            // The position is clamped first, so this unsigned subtraction cannot wrap. A viewport
            // at 700 with width 200 in a target 800 wide is cut to 100.
            prepared.viewport_size = glm::min(camera.viewport->physical_size, target_size - prepared.viewport_position);
        }
        if (prepared.viewport_size.x == 0 || prepared.viewport_size.y == 0) continue;
        const LogicalViewport logical = logical_viewport(camera, target_size, scale_factor);
        const glm::mat4 view_matrix = glm::inverse(view->transform.matrix);
        prepared.view_projection = view->projection.matrix(logical.size) * view_matrix;
        const glm::vec4 area = view->projection.area(logical.size);
        // A logical width of 1280 showing 640 world units gives 2. The lower bound avoids dividing
        // by zero for an empty area.
        emit.pixels_per_unit = logical.size.x / std::max(area.z - area.x, 1e-6f);

        const LinearRgba clear = std::holds_alternative<LinearRgba>(camera.clear_color)
                                     ? std::get<LinearRgba>(camera.clear_color)
                                     : input.clear_color;
        const bool first = std::find(drawn_targets.begin(), drawn_targets.end(), target_image) == drawn_targets.end();
        if (first) {
            // The target is claimed even when this camera does not clear, so a later camera will
            // not wipe what it drew.
            drawn_targets.push_back(target_image);
            if (!std::holds_alternative<ClearNone>(camera.clear_color)) prepared.target_clear = clear;
        }
        prepared.hdr = camera.hdr;
        prepared.hdr_clear = std::holds_alternative<ClearNone>(camera.clear_color) ? LinearRgba::transparent() : clear;
        if (camera.hdr) prepared.bloom = camera.bloom;
        // A sample count of 0 is taken as 1.
        prepared.msaa_samples = std::max(camera.msaa_samples, 1u);

        visible.clear();
        for (std::uint32_t i = 0; i < input.drawables.size(); ++i) {
            const Drawable& d = input.drawables[i];
            if (!d.layers.intersects(view->layers)) continue;
            const float z = drawable_z(d);
            const glm::vec3 at = drawable_position(d);
            // Computes one row of the product, as depth is all the test needs.
            const float view_z = view_matrix[0][2] * at.x + view_matrix[1][2] * at.y + view_matrix[2][2] * at.z +
                                 view_matrix[3][2];  // (view * (at, 1)).z
            if (!view->projection.contains_depth(view_z)) continue;
            visible.push_back({z, drawable_texture(d), i});
        }
        // Lower z is drawn first, so nearer items cover farther ones. Texture breaks ties only at
        // exactly equal z: images A B A at one depth become A A B, two batches instead of three.
        // Stability keeps the extraction order for the rest.
        std::stable_sort(visible.begin(), visible.end(), [](const Visible& a, const Visible& b) {
            return a.z < b.z || (a.z == b.z && a.texture < b.texture);
        });

        prepared.first_batch = std::uint32_t(out.batches.size());
        // Counts the items that passed the filters, including those that end up emitting no
        // geometry.
        prepared.item_count = std::uint32_t(visible.size());
        // Stored before emitting because Emitter::begin reads first_batch from the last camera in
        // the output.
        out.cameras.push_back(prepared);
        for (const Visible& v : visible) {
            const Drawable& d = input.drawables[v.index];
            std::visit(
                [&](const auto& what) {
                    using T = std::decay_t<decltype(what)>;
                    if constexpr (std::is_same_v<T, SpriteDraw>) emit.sprite(d, what.sprite);
                    else if constexpr (std::is_same_v<T, MeshDraw>) emit.mesh(d, what);
                    else if constexpr (std::is_same_v<T, TextDraw>) emit.text(d, what);
                    else emit.line(what);
                },
                d.what);
        }
        // Drop a batch opened for a draw that emitted nothing.
        while (out.batches.size() > prepared.first_batch && out.batches.back().index_count == 0) out.batches.pop_back();
        // Written to the stored camera, since the local one was copied before its batches existed.
        out.cameras.back().batch_count = std::uint32_t(out.batches.size()) - prepared.first_batch;
    }
}

}  // namespace engine::render
