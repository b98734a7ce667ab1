/*
 * Works out which pixels of a target differ between two prepared frames by comparing primitives
 * instead of images. target_damage pairs the target's cameras in drawing order and gives up on
 * detail, damaging the whole target, when their number or parameters differ. Otherwise it flattens
 * the batches of both cameras into primitive lists, strips the equal start and end, and projects
 * what is left through Bounds into pixel rectangles. These are united into one rectangle, so two
 * distant small changes also damage the area between them.
 */
#include "engine/render/damage.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace engine::render {

static_assert(sizeof(Vertex) == 9 * sizeof(float), "vertices are compared as bytes: no padding");

PixelRect PixelRect::united(const PixelRect& o) const {
    // Empty operands are dropped before min and max, otherwise a default rectangle at 0,0 would
    // stretch the union to the target's corner.
    if (o.empty()) return *this;
    if (empty()) return o;
    return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
}

PixelRect PixelRect::intersected(const PixelRect& o) const {
    PixelRect r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    // Rectangles that miss each other give the default rectangle, so empty results compare equal
    // instead of carrying inverted edges.
    return r.empty() ? PixelRect{} : r;
}

namespace {

constexpr float edge_reach = 2.0f;  // pixels beyond the vertices that a primitive can touch

// Collects projected points in normalised device coordinates; the inverted start values let the
// first point set both corners.
struct Bounds {
    glm::vec2 lo{std::numeric_limits<float>::max()}, hi{std::numeric_limits<float>::lowest()};
    bool any = false;
    void add(const PreparedCamera& c, const glm::vec3& p) {
        const glm::vec4 clip = c.view_projection * glm::vec4(p, 1.0f);
        // Skips w of 0 and NaN, which have no usable projection; the finite check below catches
        // overflow in the division.
        if (!(clip.w != 0.0f)) return;
        const glm::vec2 ndc = glm::vec2(clip) / clip.w;
        if (!std::isfinite(ndc.x) || !std::isfinite(ndc.y)) return;
        lo = glm::min(lo, ndc);
        hi = glm::max(hi, ndc);
        any = true;
    }
    // In target pixels, grown by `margin` and clipped to the camera's viewport.
    PixelRect pixels(const PreparedCamera& c, float margin) const {
        if (!any) return {};
        // Viewport positions count down from the target's top while PixelRect counts up from its
        // bottom. In a target 600 high, a viewport at y 100 with height 200 starts at 600 - 100 -
        // 200 = 300.
        const glm::vec2 origin(float(c.viewport_position.x),
                               float(c.target_size.y) - float(c.viewport_position.y) - float(c.viewport_size.y));
        const glm::vec2 size(c.viewport_size);
        auto to_pixels = [&](glm::vec2 ndc) { return origin + (ndc * 0.5f + 0.5f) * size; };
        const glm::vec2 a = glm::max(to_pixels(lo) - margin, origin), b = glm::min(to_pixels(hi) + margin, origin + size);
        // True when the grown bounds lie outside the viewport, and also when a coordinate is NaN.
        if (!(a.x < b.x && a.y < b.y)) return {};
        // Rounds outwards so that partly covered pixels are included; x from 10.2 to 12.1 becomes
        // 10 to 13, end exclusive.
        return {int(std::floor(a.x)), int(std::floor(a.y)), int(std::ceil(b.x)), int(std::ceil(b.y))};
    }
};

// One primitive (a triangle or a line) of a camera's batches.
struct Prim {
    std::uint32_t batch;
    std::uint32_t first_index;
};

// Lists a camera's primitives in drawing order, across batch borders, so a change in how draws
// were batched does not by itself count as damage. Indices left over after the last full group are
// ignored.
std::vector<Prim> prims_of(const PreparedFrame& f, const PreparedCamera& c) {
    std::vector<Prim> out;
    for (std::uint32_t b = c.first_batch; b < c.first_batch + c.batch_count; ++b) {
        const Batch& batch = f.batches[b];
        const std::uint32_t group = batch.lines ? 2 : 3;
        for (std::uint32_t i = 0; i + group <= batch.index_count; i += group) out.push_back({b, batch.first_index + i});
    }
    return out;
}

// Compares what the indices point to, not the index values, because geometry added earlier in the
// frame shifts those. The texture version catches a picture whose content changed under the same
// id.
bool same_prim(const DrawnFrame& a, Prim pa, const DrawnFrame& b, Prim pb) {
    const Batch& ba = a.frame.batches[pa.batch];
    const Batch& bb = b.frame.batches[pb.batch];
    if (!(ba.texture == bb.texture) || ba.lines != bb.lines || a.versions[pa.batch] != b.versions[pb.batch]) return false;
    const std::uint32_t group = ba.lines ? 2 : 3;
    for (std::uint32_t k = 0; k < group; ++k)
        if (std::memcmp(&a.frame.vertices[a.frame.indices[pa.first_index + k]],
                        &b.frame.vertices[b.frame.indices[pb.first_index + k]], sizeof(Vertex)) != 0)
            return false;
    return true;
}

void add_prim(Bounds& bounds, const PreparedFrame& f, const PreparedCamera& c, Prim p) {
    const std::uint32_t group = f.batches[p.batch].lines ? 2 : 3;
    for (std::uint32_t k = 0; k < group; ++k) bounds.add(c, f.vertices[f.indices[p.first_index + k]].position);
}

// Leaves out the batch range, item count and camera index: they can shift because of other cameras
// without altering this camera's pixels.
bool same_parameters(const PreparedCamera& a, const PreparedCamera& b) {
    return a.target_image == b.target_image && a.target_size == b.target_size &&
           a.viewport_position == b.viewport_position && a.viewport_size == b.viewport_size &&
           a.view_projection == b.view_projection && a.target_clear == b.target_clear && a.hdr_clear == b.hdr_clear &&
           a.hdr == b.hdr && a.bloom == b.bloom && a.msaa_samples == b.msaa_samples;
}

// Indices come back in drawing order, which lets target_damage pair the k-th old camera with the
// k-th new one.
std::vector<std::size_t> cameras_on(const PreparedFrame& f, std::optional<ImageId> target) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < f.cameras.size(); ++i)
        if (f.cameras[i].target_image == target) out.push_back(i);
    return out;
}

}  // namespace

PixelRect drawn_rect(const PreparedFrame& frame, const PreparedCamera& c, float margin) {
    Bounds bounds;
    for (std::uint32_t b = c.first_batch; b < c.first_batch + c.batch_count; ++b) {
        const Batch& batch = frame.batches[b];
        for (std::uint32_t i = batch.first_index; i < batch.first_index + batch.index_count; ++i)
            bounds.add(c, frame.vertices[frame.indices[i]].position);
    }
    return bounds.pixels(c, margin);
}

// With bloom the reach is an eighth of the target's longer side, so 240 pixels for 1920 x 1080.
float composite_margin(const PreparedCamera& camera) {
    return camera.bloom ? float(std::max(camera.target_size.x, camera.target_size.y)) / 8.0f : 1.0f;
}

TargetDamage target_damage(const DrawnFrame* before, const DrawnFrame& now, std::optional<ImageId> target) {
    TargetDamage out;
    // Sized before the early returns, so the flags can be indexed by camera whatever the outcome.
    out.camera_changed.assign(now.frame.cameras.size(), false);
    const std::vector<std::size_t> fresh = cameras_on(now.frame, target);
    if (fresh.empty()) return out;
    const glm::uvec2 size = now.frame.cameras[fresh.front()].target_size;
    // Fallback when no primitive comparison is possible: marks the target's cameras as changed and
    // damages its full size.
    auto everything = [&] {
        for (std::size_t i : fresh) out.camera_changed[i] = true;
        out.rect = PixelRect::whole(size);
        return out;
    };
    if (!before) return everything();
    const std::vector<std::size_t> old = cameras_on(before->frame, target);
    if (old.size() != fresh.size()) return everything();
    // Must pass before primitives are compared, since equal vertices land on other pixels under
    // another projection or viewport.
    for (std::size_t k = 0; k < fresh.size(); ++k)
        if (!same_parameters(before->frame.cameras[old[k]], now.frame.cameras[fresh[k]])) return everything();

    for (std::size_t k = 0; k < fresh.size(); ++k) {
        const PreparedCamera& co = before->frame.cameras[old[k]];
        const PreparedCamera& cn = now.frame.cameras[fresh[k]];
        const std::vector<Prim> a = prims_of(before->frame, co), b = prims_of(now.frame, cn);
        // Common start and end, then the differing middle: pairwise when both middles are as
        // long (things moved or changed in place), whole otherwise (things came or went).
        std::size_t head = 0;
        while (head < a.size() && head < b.size() && same_prim(*before, a[head], now, b[head])) ++head;
        // Limited to what the head left over, so no primitive is counted twice. For old A A and
        // new A, head is 1 and tail stays 0, leaving one old primitive as removed.
        std::size_t tail = 0;
        while (tail < a.size() - head && tail < b.size() - head &&
               same_prim(*before, a[a.size() - 1 - tail], now, b[b.size() - 1 - tail]))
            ++tail;
        const std::size_t a_end = a.size() - tail, b_end = b.size() - tail;
        // Both middles are empty: this camera draws the same primitives in the same order.
        if (head == a_end && head == b_end) continue;
        out.camera_changed[fresh[k]] = true;
        if (cn.hdr) {
            // The glow spreads the change over the camera's whole composite, old and new.
            const float margin = composite_margin(cn);
            // The new camera's margin also fits the old drawing, because same_parameters has
            // already required equal target size and bloom.
            out.rect = out.rect.united(drawn_rect(before->frame, co, margin)).united(drawn_rect(now.frame, cn, margin));
            continue;
        }
        Bounds old_bounds, new_bounds;
        if (a_end - head == b_end - head) {
            for (std::size_t i = head; i < a_end; ++i)
                if (!same_prim(*before, a[i], now, b[i])) {
                    // Both places are damaged: the old one to erase the primitive, the new one to
                    // draw it.
                    add_prim(old_bounds, before->frame, co, a[i]);
                    add_prim(new_bounds, now.frame, cn, b[i]);
                }
        } else {
            for (std::size_t i = head; i < a_end; ++i) add_prim(old_bounds, before->frame, co, a[i]);
            for (std::size_t i = head; i < b_end; ++i) add_prim(new_bounds, now.frame, cn, b[i]);
        }
        out.rect = out.rect.united(old_bounds.pixels(co, edge_reach)).united(new_bounds.pixels(cn, edge_reach));
    }
    return out;
}

}  // namespace engine::render
