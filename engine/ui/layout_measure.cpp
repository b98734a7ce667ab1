// The shared measure: a node's size for given inputs, cached, dispatched to its display mode.
#include "engine/ui/layout_measure.hpp"

namespace engine::ui {

using namespace layout_detail;

// Unknown sizes are nan, which never equals itself, so the float fields go through same(); a plain
// comparison would make such requests miss the cache each time.
bool LayoutTree::Inputs::operator==(const Inputs& o) const {
    return same(known_w, o.known_w) && same(known_h, o.known_h) && avail_w == o.avail_w && avail_h == o.avail_h &&
           same(base_w, o.base_w) && same(base_h, o.base_h) && content_only == o.content_only;
}

// --- unit resolution ---------------------------------------------------------------------------

// Padding and border widths cannot be negative (margins can).
Edges LayoutTree::resolve_box_edges(const UiRect& r, float base) const {
    const Edges e = resolve_edges(r, base);
    // The comparison is also false for nan, which therefore becomes 0 as well.
    auto positive = [](float v) { return v > 0.0f ? v : 0.0f; };
    return {positive(e.left), positive(e.right), positive(e.top), positive(e.bottom)};
}

// --- the recursive layout ----------------------------------------------------------------------

Size LayoutTree::compute_node(Id id, const Inputs& given, bool final) {
    Entry& n = nodes_[id];
    // Inputs that cannot change the result are normalised, so that more requests share a cache entry:
    // the space offered along an axis whose size is known, and the height offered to a measured leaf
    // (text wraps by width only).
    Inputs in = given;
    if (!std::isnan(in.known_w)) in.avail_w = AvailableSpace::definite(in.known_w);
    if (!std::isnan(in.known_h)) in.avail_h = AvailableSpace::definite(in.known_h);
    else if (n.measure && n.children.empty()) in.avail_h = AvailableSpace::max_content();

    // A final result answers measuring requests too. The reverse does not hold: a measured entry
    // must not answer a final request, because measuring does not place the children.
    if (n.final_pass && n.final_pass->in == in) return n.final_pass->size;
    if (!final)
        for (std::size_t i = 0; i < n.measured_count; ++i)
            if (n.measured[i].in == in) return n.measured[i].size;
    ++work_;
    mark_global(id);
    const Size size = compute_uncached(id, in, final);
    Entry& after = nodes_[id];
    if (final) {
        after.final_pass = CacheEntry{in, size};
    } else {
        after.measured[after.measured_next] = CacheEntry{in, size};
        // The slots are reused in a ring, so once all are full the oldest measurement is
        // overwritten.
        after.measured_next = (after.measured_next + 1) % after.measured.size();
        after.measured_count = std::min(after.measured_count + 1, after.measured.size());
    }
    return size;
}

// Works on the outer box, padding and border included. Each axis takes the first size available:
// the known one, the style's, the one from the aspect ratio, and last the content's.
Size LayoutTree::compute_uncached(Id id, const Inputs& in, bool final) {
    const Node& s = nodes_[id].style;
    // Vertical edges also take percentages of the base width, as in CSS.
    const Edges pad = resolve_box_edges(s.padding, in.base_w);
    const Edges bor = resolve_box_edges(s.border, in.base_w);
    const float pb_w = pad.horizontal() + bor.horizontal();
    const float pb_h = pad.vertical() + bor.vertical();

    // The minimum is raised to the padding and border, so the box always holds its own edges;
    // clamp_size lets it win over a smaller maximum.
    const float min_w = std::max(resolve_or(s.min_width, in.base_w, 0.0f), pb_w);
    const float min_h = std::max(resolve_or(s.min_height, in.base_h, 0.0f), pb_h);
    const float max_w = resolve_or(s.max_width, in.base_w, inf);
    const float max_h = resolve_or(s.max_height, in.base_h, inf);

    std::optional<float> w = known(in.known_w), h = known(in.known_h);
    // A known size is used as given, without clamping. With content_only the style's width, height
    // and ratio are ignored, while the minimum and maximum still apply to the content's size.
    if (!w && !in.content_only)
        if (auto sw = resolve(s.width, in.base_w)) w = clamp_size(*sw, min_w, max_w);
    if (!h && !in.content_only)
        if (auto sh = resolve(s.height, in.base_h)) h = clamp_size(*sh, min_h, max_h);
    const bool ratio = s.aspect_ratio && *s.aspect_ratio > 0.0f && !in.content_only;
    // The ratio is width over height: a width of 160 with ratio 2 gives a height of 80. At most
    // one of these two lines takes effect, since each needs exactly one size to be missing.
    if (ratio && w && !h) h = clamp_size(*w / *s.aspect_ratio, min_h, max_h);
    if (ratio && h && !w) w = clamp_size(*h * *s.aspect_ratio, min_w, max_w);
    // Measuring can stop here without visiting the children; a final pass goes on, because they
    // still have to be placed.
    if (w && h && !final) return {*w, *h};

    if (final) {
        // This must precede the content layout, which reads the padding and border to find where
        // children start.
        NodeLayout& out = nodes_[id].out;
        out.padding = pad;
        out.border = bor;
        out.content = {};
    }

    const AvailableSpace avail_w = shrink_by(in.avail_w, pb_w);
    const AvailableSpace avail_h = shrink_by(in.avail_h, pb_h);
    // The limits are converted to the content box, which is what the grid and flex passes work in.
    const Size inner_min{std::max(0.0f, min_w - pb_w), std::max(0.0f, min_h - pb_h)};
    const Size inner_max{std::max(0.0f, max_w - pb_w), std::max(0.0f, max_h - pb_h)};

    // Captures w and h by reference, so a second call uses the sizes fixed after the first.
    auto lay_out_content = [&](bool positioning) -> Size {
        std::optional<float> iw, ih;
        if (w) iw = std::max(0.0f, *w - pb_w);
        if (h) ih = std::max(0.0f, *h - pb_h);
        const Entry& n = nodes_[id];
        if (n.measure && n.children.empty()) {
            if (iw && ih) return Size{*iw, *ih};
            const Size c = n.measure(iw, ih, iw ? AvailableSpace::definite(*iw) : avail_w,
                                     ih ? AvailableSpace::definite(*ih) : avail_h);
            return {iw ? *iw : clamp_size(c.width, inner_min.width, inner_max.width),
                    ih ? *ih : clamp_size(c.height, inner_min.height, inner_max.height)};
        }
        if (s.display == Display::Grid) return grid_layout(id, iw, ih, avail_w, inner_min, inner_max, positioning);
        return flex_layout(id, iw, ih, avail_w, avail_h, inner_min, inner_max, positioning);
    };

    // The first call only measures. Content 100 wide with 20 of padding and border at ratio 2
    // gives 120 by 60 before limits; a final pass then lays the content out again at that size.
    if (ratio && !w && !h) {
        // Width from the content, height from the ratio.
        const Size c = lay_out_content(false);
        w = clamp_size(c.width + pb_w, min_w, max_w);
        h = clamp_size(*w / *s.aspect_ratio, min_h, max_h);
        if (!final) return {*w, *h};
    }

    const Size content = lay_out_content(final);
    const Size size{w ? *w : clamp_size(content.width + pb_w, min_w, max_w),
                    h ? *h : clamp_size(content.height + pb_h, min_h, max_h)};
    // Absolute children come last, as they are given the node's finished size.
    if (final) layout_absolute(id, size);
    return size;
}

}  // namespace engine::ui
