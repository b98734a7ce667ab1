#include "engine/ui/layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine::ui {

namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

std::optional<float> known(float v) { return std::isnan(v) ? std::nullopt : std::optional<float>(v); }
float or_nan(std::optional<float> v) { return v ? *v : nan; }
bool same(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }
// The minimum wins over the maximum, as in CSS.
float clamp_size(float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); }

bool is_row(FlexDirection d) { return d == FlexDirection::Row || d == FlexDirection::RowReverse; }
bool is_reverse(FlexDirection d) { return d == FlexDirection::RowReverse || d == FlexDirection::ColumnReverse; }

AlignItems align_of(const Node& child, AlignItems parent_items) {
    switch (child.align_self) {
        case AlignSelf::Auto: return parent_items;
        case AlignSelf::Stretch: return AlignItems::Stretch;
        case AlignSelf::Start: return AlignItems::Start;
        case AlignSelf::Center: return AlignItems::Center;
        case AlignSelf::End: return AlignItems::End;
    }
    return parent_items;
}

// Offset of a box of `size` in `space` for start, centre or end alignment (stretch counts as start).
float align_offset(AlignItems a, float space, float size) {
    switch (a) {
        case AlignItems::Center: return (space - size) * 0.5f;
        case AlignItems::End: return space - size;
        default: return 0.0f;
    }
}

AvailableSpace shrink_by(AvailableSpace a, float amount) {
    if (a.kind != AvailableSpace::Kind::Definite) return a;
    return AvailableSpace::definite(std::max(0.0f, a.value - amount));
}

}  // namespace

bool LayoutTree::Inputs::operator==(const Inputs& o) const {
    return same(known_w, o.known_w) && same(known_h, o.known_h) && avail_w == o.avail_w && avail_h == o.avail_h &&
           same(base_w, o.base_w) && same(base_h, o.base_h) && content_only == o.content_only;
}

// --- tree edits -------------------------------------------------------------------------------

LayoutTree::Id LayoutTree::add(Node style) {
    Id id;
    if (!free_.empty()) {
        id = free_.back();
        free_.pop_back();
        nodes_[id] = Entry{};
    } else {
        id = static_cast<Id>(nodes_.size());
        nodes_.emplace_back();
    }
    nodes_[id].style = std::move(style);
    nodes_[id].live = true;
    return id;
}

void LayoutTree::remove(Id id) {
    Entry& n = nodes_[id];
    paint_dirty_ = true;
    if (n.parent) {
        auto& siblings = nodes_[*n.parent].children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), id), siblings.end());
        invalidate(*n.parent);
    }
    for (Id child : n.children) nodes_[child].parent.reset();
    nodes_[id] = Entry{};
    free_.push_back(id);
}

void LayoutTree::set_style(Id id, const Node& style) {
    Entry& n = nodes_[id];
    if (n.style == style) return;
    Node without_radius = style;
    without_radius.border_radius = n.style.border_radius;
    const bool layout_changed = !(without_radius == n.style);
    n.style = style;
    // Corner radii are resolved after layout; only the other properties move boxes.
    if (layout_changed) invalidate(id);
    else mark_global(id);
}

void LayoutTree::set_children(Id id, std::span<const Id> children) {
    Entry& n = nodes_[id];
    if (std::equal(n.children.begin(), n.children.end(), children.begin(), children.end())) return;
    for (Id old : n.children)
        if (nodes_[old].parent == id) nodes_[old].parent.reset();
    for (Id child : children) {
        Entry& c = nodes_[child];
        if (c.parent && *c.parent != id) {
            auto& siblings = nodes_[*c.parent].children;
            siblings.erase(std::remove(siblings.begin(), siblings.end(), child), siblings.end());
            invalidate(*c.parent);
        }
        c.parent = id;
    }
    n.children.assign(children.begin(), children.end());
    invalidate(id);
}

std::optional<LayoutTree::Id> LayoutTree::parent(Id id) const { return nodes_[id].parent; }

void LayoutTree::set_measure(Id id, MeasureFn measure) {
    nodes_[id].measure = std::move(measure);
    invalidate(id);
}

void LayoutTree::mark_dirty(Id id) { invalidate(id); }

void LayoutTree::set_scroll(Id id, float x, float y) {
    Entry& n = nodes_[id];
    if (n.scroll_x == x && n.scroll_y == y) return;
    n.scroll_x = x;
    n.scroll_y = y;
    mark_global(id);
}

void LayoutTree::mark_global(Id id) {
    // A dirty node's ancestors are dirty too, so the walk may stop at the first dirty one.
    for (std::optional<Id> at = id; at && !nodes_[*at].global_dirty; at = nodes_[*at].parent)
        nodes_[*at].global_dirty = true;
}

void LayoutTree::invalidate(Id id) {
    mark_global(id);
    paint_dirty_ = true;
    for (std::optional<Id> at = id; at; at = nodes_[*at].parent) {
        nodes_[*at].measured_count = 0;
        nodes_[*at].final_pass.reset();
    }
}

// --- unit resolution ---------------------------------------------------------------------------

[[gnu::always_inline]] inline std::optional<float> LayoutTree::resolve(const Val& v, float base) const {
    switch (v.unit) {
        case Val::Unit::Auto: return std::nullopt;
        case Val::Unit::Px: return v.value * context_.scale;
        case Val::Unit::Percent:
            if (std::isnan(base)) return std::nullopt;
            return base * v.value / 100.0f;
        case Val::Unit::Vw: return context_.viewport_width * v.value / 100.0f;
        case Val::Unit::Vh: return context_.viewport_height * v.value / 100.0f;
    }
    return std::nullopt;
}

[[gnu::always_inline]] inline float LayoutTree::resolve_or(const Val& v, float base, float fallback) const {
    auto r = resolve(v, base);
    return r ? *r : fallback;
}

[[gnu::always_inline]] inline Edges LayoutTree::resolve_edges(const UiRect& r, float base) const {
    return {resolve_or(r.left, base, 0), resolve_or(r.right, base, 0), resolve_or(r.top, base, 0),
            resolve_or(r.bottom, base, 0)};
}

// Padding and border widths cannot be negative (margins can).
Edges LayoutTree::resolve_box_edges(const UiRect& r, float base) const {
    const Edges e = resolve_edges(r, base);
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
        after.measured_next = (after.measured_next + 1) % after.measured.size();
        after.measured_count = std::min(after.measured_count + 1, after.measured.size());
    }
    return size;
}

Size LayoutTree::compute_uncached(Id id, const Inputs& in, bool final) {
    const Node& s = nodes_[id].style;
    const Edges pad = resolve_box_edges(s.padding, in.base_w);
    const Edges bor = resolve_box_edges(s.border, in.base_w);
    const float pb_w = pad.horizontal() + bor.horizontal();
    const float pb_h = pad.vertical() + bor.vertical();

    const float min_w = std::max(resolve_or(s.min_width, in.base_w, 0.0f), pb_w);
    const float min_h = std::max(resolve_or(s.min_height, in.base_h, 0.0f), pb_h);
    const float max_w = resolve_or(s.max_width, in.base_w, inf);
    const float max_h = resolve_or(s.max_height, in.base_h, inf);

    std::optional<float> w = known(in.known_w), h = known(in.known_h);
    if (!w && !in.content_only)
        if (auto sw = resolve(s.width, in.base_w)) w = clamp_size(*sw, min_w, max_w);
    if (!h && !in.content_only)
        if (auto sh = resolve(s.height, in.base_h)) h = clamp_size(*sh, min_h, max_h);
    const bool ratio = s.aspect_ratio && *s.aspect_ratio > 0.0f && !in.content_only;
    if (ratio && w && !h) h = clamp_size(*w / *s.aspect_ratio, min_h, max_h);
    if (ratio && h && !w) w = clamp_size(*h * *s.aspect_ratio, min_w, max_w);
    if (w && h && !final) return {*w, *h};

    if (final) {
        NodeLayout& out = nodes_[id].out;
        out.padding = pad;
        out.border = bor;
        out.content = {};
    }

    const AvailableSpace avail_w = shrink_by(in.avail_w, pb_w);
    const AvailableSpace avail_h = shrink_by(in.avail_h, pb_h);
    const Size inner_min{std::max(0.0f, min_w - pb_w), std::max(0.0f, min_h - pb_h)};
    const Size inner_max{std::max(0.0f, max_w - pb_w), std::max(0.0f, max_h - pb_h)};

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
    if (final) layout_absolute(id, size);
    return size;
}

struct LayoutTree::FlexItem {
    Id id;
    Edges margin;
    float basis = 0, hyp = 0, target = 0, cross = 0;
    float min_main = 0, max_main = inf, min_cross = 0, max_cross = inf;
    std::optional<float> style_main, style_cross;
    float measure_cross = nan;  // cross size given when measuring the content
    bool auto_min = false, basis_is_content = false, frozen = false, stretch = false;
    AlignItems align = AlignItems::Stretch;
    float pos_main = 0, pos_cross = 0, violation = 0;
    float content_cross = 0;  // cross size measured with the content basis
    float mm = 0, cm = 0;              // margin sums along main and cross
    float margin_main_start = 0, margin_cross_start = 0;
    float grow = 0, shrink = 1;
};

struct LayoutTree::Line {
    std::size_t begin = 0, end = 0;
    float cross = 0, offset = 0;
};

Size LayoutTree::flex_layout(Id id, std::optional<float> inner_w, std::optional<float> inner_h,
                             AvailableSpace avail_w, AvailableSpace avail_h, Size inner_min, Size inner_max,
                             bool final) {
    const Node& s = nodes_[id].style;
    const bool row = is_row(s.flex_direction);
    const bool reverse = is_reverse(s.flex_direction);
    const std::optional<float> inner_main = row ? inner_w : inner_h;
    const std::optional<float> inner_cross = row ? inner_h : inner_w;
    const AvailableSpace avail_main = row ? avail_w : avail_h;
    const AvailableSpace avail_cross = row ? avail_h : avail_w;
    const float base_w = or_nan(inner_w), base_h = or_nan(inner_h);
    const float gap_main = resolve_or(row ? s.column_gap : s.row_gap, or_nan(inner_main), 0.0f);
    const float gap_cross = resolve_or(row ? s.row_gap : s.column_gap, or_nan(inner_cross), 0.0f);
    const float min_main_c = row ? inner_min.width : inner_min.height;
    const float max_main_c = row ? inner_max.width : inner_max.height;
    const float min_cross_c = row ? inner_min.height : inner_min.width;
    const float max_cross_c = row ? inner_max.height : inner_max.width;
    const bool wrap = s.flex_wrap == FlexWrap::Wrap;

    // Inputs for measuring a child with the main size unknown (or given) and the cross size optional.
    auto child_inputs = [&](float main, float cross, AvailableSpace am, AvailableSpace ac) {
        Inputs in{};
        in.known_w = row ? main : cross;
        in.known_h = row ? cross : main;
        in.avail_w = row ? am : ac;
        in.avail_h = row ? ac : am;
        in.base_w = base_w;
        in.base_h = base_h;
        return in;
    };
    auto main_of = [&](Size sz) { return row ? sz.width : sz.height; };
    auto cross_of = [&](Size sz) { return row ? sz.height : sz.width; };

    std::vector<FlexItem> items;
    items.reserve(nodes_[id].children.size());
    for (Id child : nodes_[id].children) {
        const Node& cs = nodes_[child].style;
        if (cs.display == Display::None || cs.position_type == PositionType::Absolute) continue;
        FlexItem it;
        it.id = child;
        it.margin = resolve_edges(cs.margin, base_w);
        it.mm = row ? it.margin.horizontal() : it.margin.vertical();
        it.cm = row ? it.margin.vertical() : it.margin.horizontal();
        if (row) {
            it.margin_main_start = reverse ? it.margin.right : it.margin.left;
            it.margin_cross_start = it.margin.top;
        } else {
            it.margin_main_start = reverse ? it.margin.bottom : it.margin.top;
            it.margin_cross_start = it.margin.left;
        }
        // Negative or NaN factors count as 0.
        it.grow = cs.flex_grow > 0.0f ? cs.flex_grow : 0.0f;
        it.shrink = cs.flex_shrink > 0.0f ? cs.flex_shrink : 0.0f;
        const Edges cpad = resolve_box_edges(cs.padding, base_w), cbor = resolve_box_edges(cs.border, base_w);
        const float pb_main = row ? cpad.horizontal() + cbor.horizontal() : cpad.vertical() + cbor.vertical();
        const float pb_cross = row ? cpad.vertical() + cbor.vertical() : cpad.horizontal() + cbor.horizontal();

        const Val& min_main_v = row ? cs.min_width : cs.min_height;
        const OverflowAxis main_overflow = row ? cs.overflow.x : cs.overflow.y;
        it.auto_min = min_main_v.is_auto() && main_overflow == OverflowAxis::Visible;
        it.min_main = std::max(resolve_or(min_main_v, row ? base_w : base_h, 0.0f), pb_main);
        it.max_main = resolve_or(row ? cs.max_width : cs.max_height, row ? base_w : base_h, inf);
        it.min_cross = std::max(resolve_or(row ? cs.min_height : cs.min_width, row ? base_h : base_w, 0.0f), pb_cross);
        it.max_cross = resolve_or(row ? cs.max_height : cs.max_width, row ? base_h : base_w, inf);
        const float min_w = row ? it.min_main : it.min_cross, max_w = row ? it.max_main : it.max_cross;
        const float min_h = row ? it.min_cross : it.min_main, max_h = row ? it.max_cross : it.max_main;
        std::optional<float> sw = resolve(cs.width, base_w), sh = resolve(cs.height, base_h);
        if (sw) sw = clamp_size(*sw, min_w, max_w);
        if (sh) sh = clamp_size(*sh, min_h, max_h);
        if (cs.aspect_ratio && *cs.aspect_ratio > 0.0f) {
            if (sw && !sh) sh = clamp_size(*sw / *cs.aspect_ratio, min_h, max_h);
            if (sh && !sw) sw = clamp_size(*sh * *cs.aspect_ratio, min_w, max_w);
        }
        it.style_main = row ? sw : sh;
        it.style_cross = row ? sh : sw;
        it.align = align_of(cs, s.align_items);
        const bool cross_auto = !it.style_cross;
        const bool margins_auto = row ? (cs.margin.top.is_auto() || cs.margin.bottom.is_auto())
                                      : (cs.margin.left.is_auto() || cs.margin.right.is_auto());
        it.stretch = it.align == AlignItems::Stretch && cross_auto && !margins_auto;

        it.measure_cross = or_nan(it.style_cross);
        if (it.stretch && inner_cross && !wrap)
            it.measure_cross = clamp_size(*inner_cross - it.cm, it.min_cross, it.max_cross);

        std::optional<float> basis;
        if (!cs.flex_basis.is_auto()) basis = resolve(cs.flex_basis, or_nan(inner_main));
        if (!basis) basis = it.style_main;
        if (!basis) {
            it.basis_is_content = true;
            const Size c = compute_node(child,
                                        child_inputs(nan, it.measure_cross, AvailableSpace::max_content(),
                                                     shrink_by(avail_cross, it.cm)),
                                        false);
            basis = main_of(c);
            it.content_cross = cross_of(c);
        }
        it.basis = *basis;
        it.hyp = clamp_size(it.basis, it.min_main, it.max_main);
        items.push_back(it);
    }

    // Main size of the container.
    float sum_hyp = 0;
    for (const FlexItem& it : items) sum_hyp += it.hyp + it.mm;
    const float gaps_all = items.empty() ? 0.0f : gap_main * static_cast<float>(items.size() - 1);
    float container_main;
    if (inner_main) {
        container_main = *inner_main;
    } else {
        float content = sum_hyp + gaps_all;
        if (avail_main.kind == AvailableSpace::Kind::Definite) content = std::min(content, avail_main.value);
        container_main = clamp_size(content, min_main_c, max_main_c);
    }

    // Lines.
    std::vector<Line> lines;
    if (wrap && (inner_main || avail_main.kind == AvailableSpace::Kind::Definite)) {
        Line line;
        float used = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const float outer = items[i].hyp + items[i].mm;
            if (i > line.begin && used + gap_main + outer > container_main) {
                line.end = i;
                lines.push_back(line);
                line = Line{i, i};
                used = 0;
            }
            used += (i > line.begin ? gap_main : 0.0f) + outer;
        }
        line.end = items.size();
        lines.push_back(line);
    } else {
        lines.push_back(Line{0, items.size()});
    }

    // Resolve flexible lengths, line by line.
    for (Line& line : lines) {
        const std::size_t count = line.end - line.begin;
        const float gaps = count ? gap_main * static_cast<float>(count - 1) : 0.0f;
        float outer_hyp = gaps;
        for (std::size_t i = line.begin; i < line.end; ++i) outer_hyp += items[i].hyp + items[i].mm;
        const bool growing = outer_hyp < container_main;
        const bool overflowing = outer_hyp > container_main;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            FlexItem& it = items[i];
            // The automatic minimum (min-content) only matters where an item may end up below its content.
            // When growing, it can only matter for a basis below the content (it never exceeds the
            // specified size).
            const bool below_content = !it.basis_is_content && !(it.style_main && it.basis >= *it.style_main);
            if (it.auto_min && (overflowing || below_content)) {
                Inputs min_in = child_inputs(nan, it.measure_cross, AvailableSpace::min_content(),
                                             shrink_by(avail_cross, it.cm));
                min_in.content_only = true;
                const Size mc = compute_node(it.id, min_in, false);
                float auto_min = main_of(mc);
                if (it.style_main) auto_min = std::min(auto_min, *it.style_main);
                it.min_main = std::max(it.min_main, std::min(auto_min, it.max_main));
                it.hyp = clamp_size(it.basis, it.min_main, it.max_main);
            }
            it.target = it.hyp;
            const float factor = growing ? it.grow : it.shrink;
            it.frozen = factor == 0.0f || (growing && it.basis > it.hyp) || (!growing && it.basis < it.hyp);
        }
        auto free_space = [&] {
            float used = gaps;
            for (std::size_t i = line.begin; i < line.end; ++i)
                used += (items[i].frozen ? items[i].target : items[i].basis) + items[i].mm;
            return container_main - used;
        };
        const float initial_free = free_space();
        for (;;) {
            bool any = false;
            float sum_factor = 0, sum_scaled = 0;
            for (std::size_t i = line.begin; i < line.end; ++i) {
                if (items[i].frozen) continue;
                any = true;
                sum_factor += growing ? items[i].grow : items[i].shrink;
                sum_scaled += items[i].shrink * items[i].basis;
            }
            if (!any) break;
            float free = free_space();
            if (sum_factor < 1.0f) {
                const float scaled = initial_free * sum_factor;
                if (std::abs(scaled) < std::abs(free)) free = scaled;
            }
            float violation = 0;
            for (std::size_t i = line.begin; i < line.end; ++i) {
                FlexItem& it = items[i];
                if (it.frozen) continue;
                float t = it.basis;
                if (growing && sum_factor > 0) t = it.basis + free * it.grow / sum_factor;
                if (!growing && sum_scaled > 0) t = it.basis + free * (it.shrink * it.basis) / sum_scaled;
                const float c = clamp_size(t, it.min_main, it.max_main);
                violation += c - t;
                it.target = c;
                it.violation = c - t;
            }
            for (std::size_t i = line.begin; i < line.end; ++i) {
                FlexItem& it = items[i];
                if (it.frozen) continue;
                if (violation == 0.0f || (violation > 0 && it.violation > 0) || (violation < 0 && it.violation < 0))
                    it.frozen = true;
            }
        }
    }

    // Cross sizes.
    const bool single_line = lines.size() == 1 && !wrap;
    for (FlexItem& it : items) {
        if (it.stretch && single_line && inner_cross) {
            it.cross = clamp_size(*inner_cross - it.cm, it.min_cross, it.max_cross);
        } else if (it.style_cross) {
            it.cross = *it.style_cross;
        } else if (it.basis_is_content && std::isnan(it.measure_cross) && it.target == it.basis) {
            // Laid out at its own max-content size, the content is as tall as when it was measured.
            it.cross = it.content_cross;
        } else {
            const Size c = compute_node(
                it.id, child_inputs(it.target, nan, AvailableSpace::definite(it.target), shrink_by(avail_cross, it.cm)),
                false);
            it.cross = cross_of(c);
        }
    }
    float lines_cross = 0;
    for (Line& line : lines) {
        line.cross = 0;
        for (std::size_t i = line.begin; i < line.end; ++i)
            line.cross = std::max(line.cross, items[i].cross + items[i].cm);
        lines_cross += line.cross;
    }
    lines_cross += gap_cross * static_cast<float>(lines.size() - 1);
    const float container_cross = inner_cross ? *inner_cross : clamp_size(lines_cross, min_cross_c, max_cross_c);
    if (single_line) {
        lines[0].cross = container_cross;
    } else if (container_cross > lines_cross) {
        // Lines share the spare cross space (align-content: stretch).
        const float extra = (container_cross - lines_cross) / static_cast<float>(lines.size());
        for (Line& line : lines) line.cross += extra;
    }
    {
        float offset = 0;
        for (Line& line : lines) {
            line.offset = offset;
            offset += line.cross + gap_cross;
        }
    }
    for (const Line& line : lines)
        for (std::size_t i = line.begin; i < line.end; ++i)
            if (items[i].stretch)
                items[i].cross = clamp_size(line.cross - items[i].cm, items[i].min_cross, items[i].max_cross);

    const Size result = row ? Size{container_main, container_cross} : Size{container_cross, container_main};
    if (!final) return result;

    // Positions along both axes, then the children's own layout.
    const Entry& self = nodes_[id];
    const float origin_x = self.out.border.left + self.out.padding.left;
    const float origin_y = self.out.border.top + self.out.padding.top;
    for (const Line& line : lines) {
        const std::size_t count = line.end - line.begin;
        float used = count ? gap_main * static_cast<float>(count - 1) : 0.0f;
        for (std::size_t i = line.begin; i < line.end; ++i) used += items[i].target + items[i].mm;
        const float free = container_main - used;
        float offset = 0, between = 0;
        switch (s.justify_content) {
            case JustifyContent::Start: break;
            case JustifyContent::End: offset = free; break;
            case JustifyContent::Center: offset = free * 0.5f; break;
            case JustifyContent::SpaceBetween:
                if (count > 1 && free > 0) between = free / static_cast<float>(count - 1);
                break;
            case JustifyContent::SpaceAround:
                if (free > 0) {
                    between = free / static_cast<float>(count);
                    offset = between * 0.5f;
                } else {
                    offset = free * 0.5f;
                }
                break;
            case JustifyContent::SpaceEvenly:
                if (free > 0) {
                    between = free / static_cast<float>(count + 1);
                    offset = between;
                } else {
                    offset = free * 0.5f;
                }
                break;
        }
        float pos = offset;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            FlexItem& it = items[i];
            it.pos_main = pos + it.margin_main_start;
            if (reverse) it.pos_main = container_main - it.pos_main - it.target;
            pos += it.target + it.mm + gap_main + between;
            it.pos_cross = line.offset + it.margin_cross_start + align_offset(it.align, line.cross, it.cross + it.cm);
        }
    }
    for (const FlexItem& it : items) {
        const Size size = compute_node(
            it.id,
            child_inputs(it.target, it.cross, AvailableSpace::definite(it.target), AvailableSpace::definite(it.cross)),
            true);
        const float x = origin_x + (row ? it.pos_main : it.pos_cross);
        const float y = origin_y + (row ? it.pos_cross : it.pos_main);
        NodeLayout& out = nodes_[it.id].out;
        out.margin = it.margin;
        place_child(it.id, x, y, size);
        extend_content(id, it.id);
    }
    return result;
}

Size LayoutTree::grid_layout(Id id, std::optional<float> inner_w, std::optional<float> inner_h,
                             AvailableSpace avail_w, Size inner_min, Size inner_max, bool final) {
    const Node& s = nodes_[id].style;
    static const std::vector<GridTrack> single_auto{GridTrack::auto_()};
    const std::vector<GridTrack>& tracks = s.grid_template_columns.empty() ? single_auto : s.grid_template_columns;
    const std::size_t cols = tracks.size();
    const float base_w = or_nan(inner_w), base_h = or_nan(inner_h);
    const float col_gap = resolve_or(s.column_gap, base_w, 0.0f);
    const float row_gap = resolve_or(s.row_gap, base_h, 0.0f);

    std::vector<Id> items;
    for (Id child : nodes_[id].children) {
        const Node& cs = nodes_[child].style;
        if (cs.display == Display::None || cs.position_type == PositionType::Absolute) continue;
        items.push_back(child);
    }
    std::vector<Edges> margins(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) margins[i] = resolve_edges(nodes_[items[i]].style.margin, base_w);

    // Width an item asks of its column, for min- or max-content sizing.
    auto contribution = [&](std::size_t i, AvailableSpace::Kind kind) {
        const Node& cs = nodes_[items[i]].style;
        if (auto sw = resolve(cs.width, nan)) return *sw + margins[i].horizontal();
        Inputs in{nan, nan, {kind, 0.0f}, AvailableSpace::max_content(), nan, nan};
        return compute_node(items[i], in, false).width + margins[i].horizontal();
    };
    auto column_content = [&](std::size_t c, AvailableSpace::Kind kind) {
        float best = 0;
        for (std::size_t i = c; i < items.size(); i += cols) best = std::max(best, contribution(i, kind));
        return best;
    };
    auto bound_size = [&](const GridTrack::Bound& b, std::size_t c, AvailableSpace::Kind content_kind) -> float {
        switch (b.kind) {
            case GridTrack::Kind::Px: return b.value * context_.scale;
            case GridTrack::Kind::Percent:
                if (inner_w) return *inner_w * b.value / 100.0f;
                return column_content(c, content_kind);
            case GridTrack::Kind::Fr:
            case GridTrack::Kind::Auto: return column_content(c, content_kind);
        }
        return 0.0f;
    };

    std::vector<float> size(cols), limit(cols);
    std::vector<bool> flexible(cols);
    for (std::size_t c = 0; c < cols; ++c) {
        size[c] = bound_size(tracks[c].min, c, AvailableSpace::Kind::MinContent);
        flexible[c] = tracks[c].max.kind == GridTrack::Kind::Fr;
        limit[c] = flexible[c] ? size[c] : std::max(size[c], bound_size(tracks[c].max, c, AvailableSpace::Kind::MaxContent));
    }
    const float gaps = cols > 1 ? col_gap * static_cast<float>(cols - 1) : 0.0f;
    const bool definite = inner_w.has_value();
    if (definite) {
        // Grow the inflexible tracks towards their limits with the free space, equally.
        float free = *inner_w - gaps;
        for (float v : size) free -= v;
        while (free > 0) {
            std::size_t growable = 0;
            float step = inf;
            for (std::size_t c = 0; c < cols; ++c)
                if (!flexible[c] && size[c] < limit[c]) {
                    ++growable;
                    step = std::min(step, limit[c] - size[c]);
                }
            if (!growable) break;
            const float share = std::min(step, free / static_cast<float>(growable));
            for (std::size_t c = 0; c < cols; ++c)
                if (!flexible[c] && size[c] < limit[c]) size[c] = std::min(limit[c], size[c] + share);
            free -= share * static_cast<float>(growable);
            if (share <= 0) break;
        }
        // Fractions of what the inflexible tracks leave; a track whose share is below its minimum keeps it.
        std::vector<bool> flex_now = flexible;
        for (;;) {
            float leftover = *inner_w - gaps, frs = 0;
            for (std::size_t c = 0; c < cols; ++c) {
                if (flex_now[c]) frs += tracks[c].max.value;
                else leftover -= size[c];
            }
            if (frs <= 0) break;
            const float fr = std::max(0.0f, leftover) / std::max(frs, 1.0f);
            bool changed = false;
            for (std::size_t c = 0; c < cols; ++c)
                if (flex_now[c] && fr * tracks[c].max.value < size[c]) {
                    flex_now[c] = false;
                    changed = true;
                }
            if (changed) continue;
            for (std::size_t c = 0; c < cols; ++c)
                if (flex_now[c]) size[c] = fr * tracks[c].max.value;
            break;
        }
    } else {
        const bool max_content = avail_w.kind != AvailableSpace::Kind::MinContent;
        for (std::size_t c = 0; c < cols; ++c) {
            if (!max_content) continue;
            if (flexible[c]) size[c] = std::max(size[c], column_content(c, AvailableSpace::Kind::MaxContent));
            else if (std::isfinite(limit[c])) size[c] = limit[c];
        }
    }

    // Rows: each as tall as its tallest item at its column's width.
    const std::size_t rows = (items.size() + cols - 1) / cols;
    std::vector<float> row_size(rows, 0.0f), item_w(items.size()), item_h(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Node& cs = nodes_[items[i]].style;
        const std::size_t c = i % cols;
        const float cell_w = std::max(0.0f, size[c] - margins[i].horizontal());
        std::optional<float> sw = resolve(cs.width, size[c]);
        item_w[i] = sw ? *sw : cell_w;
        Inputs in{item_w[i], nan, AvailableSpace::definite(item_w[i]), AvailableSpace::max_content(), size[c], nan};
        item_h[i] = compute_node(items[i], in, false).height;
        row_size[i / cols] = std::max(row_size[i / cols], item_h[i] + margins[i].vertical());
    }
    float total_w = gaps, total_h = rows > 1 ? row_gap * static_cast<float>(rows - 1) : 0.0f;
    for (float v : size) total_w += v;
    for (float v : row_size) total_h += v;
    const Size result{inner_w ? *inner_w : clamp_size(total_w, inner_min.width, inner_max.width),
                      inner_h ? *inner_h : clamp_size(total_h, inner_min.height, inner_max.height)};
    if (!final) return result;

    const Entry& self = nodes_[id];
    const float origin_x = self.out.border.left + self.out.padding.left;
    const float origin_y = self.out.border.top + self.out.padding.top;
    std::vector<float> col_x(cols);
    {
        float x = 0;
        for (std::size_t c = 0; c < cols; ++c) {
            col_x[c] = x;
            x += size[c] + col_gap;
        }
    }
    float y = 0;
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < cols && r * cols + c < items.size(); ++c) {
            const std::size_t i = r * cols + c;
            const Node& cs = nodes_[items[i]].style;
            const AlignItems align = align_of(cs, s.align_items);
            float h = item_h[i];
            if (align == AlignItems::Stretch && cs.height.is_auto())
                h = std::max(h, row_size[r] - margins[i].vertical());
            const Size sz = compute_node(items[i],
                                         Inputs{item_w[i], h, AvailableSpace::definite(item_w[i]),
                                                AvailableSpace::definite(h), size[c], row_size[r]},
                                         true);
            const float oy = align_offset(align, row_size[r], sz.height + margins[i].vertical());
            nodes_[items[i]].out.margin = margins[i];
            place_child(items[i], origin_x + col_x[c] + margins[i].left, origin_y + y + oy + margins[i].top, sz);
            extend_content(id, items[i]);
        }
        y += row_size[r] + row_gap;
    }
    return result;
}

void LayoutTree::layout_absolute(Id parent, Size box) {
    const Entry& p = nodes_[parent];
    const Node& ps = p.style;
    const Edges bor = p.out.border, pad = p.out.padding;
    const float cw = std::max(0.0f, box.width - bor.horizontal());
    const float ch = std::max(0.0f, box.height - bor.vertical());
    const bool row = is_row(ps.flex_direction);
    for (Id child : p.children) {
        const Node& cs = nodes_[child].style;
        if (cs.display == Display::None || cs.position_type != PositionType::Absolute) continue;
        const Edges m = resolve_edges(cs.margin, cw);
        const auto l = resolve(cs.left, cw), r = resolve(cs.right, cw);
        const auto t = resolve(cs.top, ch), b = resolve(cs.bottom, ch);
        float known_w = nan, known_h = nan;
        if (cs.width.is_auto() && l && r) {
            const float min_w = resolve_or(cs.min_width, cw, 0.0f), max_w = resolve_or(cs.max_width, cw, inf);
            known_w = clamp_size(cw - *l - *r - m.horizontal(), min_w, max_w);
        }
        if (cs.height.is_auto() && t && b) {
            const float min_h = resolve_or(cs.min_height, ch, 0.0f), max_h = resolve_or(cs.max_height, ch, inf);
            known_h = clamp_size(ch - *t - *b - m.vertical(), min_h, max_h);
        }
        const AvailableSpace aw = AvailableSpace::definite(std::max(0.0f, cw - l.value_or(0) - r.value_or(0) - m.horizontal()));
        const AvailableSpace ah = AvailableSpace::definite(std::max(0.0f, ch - t.value_or(0) - b.value_or(0) - m.vertical()));
        const Size sz = compute_node(child, Inputs{known_w, known_h, aw, ah, cw, ch}, true);

        // Without insets, the child sits where the parent's alignment would put it in the content box.
        const float content_w = cw - pad.horizontal(), content_h = ch - pad.vertical();
        const AlignItems cross_align = align_of(cs, ps.align_items);
        auto justify = [&](float space, float size) {
            switch (ps.justify_content) {
                case JustifyContent::Center: return (space - size) * 0.5f;
                case JustifyContent::End: return space - size;
                default: return 0.0f;
            }
        };
        float x, y;
        if (l) x = bor.left + *l + m.left;
        else if (r) x = bor.left + cw - *r - sz.width - m.right;
        else
            x = bor.left + pad.left + m.left +
                (row ? justify(content_w, sz.width + m.horizontal())
                     : align_offset(cross_align, content_w, sz.width + m.horizontal()));
        if (t) y = bor.top + *t + m.top;
        else if (b) y = bor.top + ch - *b - sz.height - m.bottom;
        else
            y = bor.top + pad.top + m.top +
                (row ? align_offset(cross_align, content_h, sz.height + m.vertical())
                     : justify(content_h, sz.height + m.vertical()));
        nodes_[child].out.margin = m;
        place_child(child, x, y, sz);
        extend_content(parent, child);
    }
}

void LayoutTree::place_child(Id child, float x, float y, Size size) {
    const Rect local{x, y, size.width, size.height};
    if (nodes_[child].out.local == local) return;
    nodes_[child].out.local = local;
    mark_global(child);
}

void LayoutTree::extend_content(Id parent, Id child) {
    NodeLayout& p = nodes_[parent].out;
    const NodeLayout& c = nodes_[child].out;
    const float ox = p.border.left + p.padding.left, oy = p.border.top + p.padding.top;
    p.content.width = std::max(p.content.width, c.local.right() + c.margin.right - ox);
    p.content.height = std::max(p.content.height, c.local.bottom() + c.margin.bottom - oy);
}

// --- roots and the global pass -----------------------------------------------------------------

void LayoutTree::compute(std::span<const Id> roots, const LayoutContext& context) {
    if (!context_set_ || !(context == context_)) {
        for (Entry& n : nodes_) {
            n.measured_count = 0;
            n.global_dirty = true;
            n.final_pass.reset();
        }
        context_ = context;
        context_set_ = true;
    }
    work_ = 0;
    changed_.clear();
    const float vw = context.viewport_width, vh = context.viewport_height;
    for (Id root : roots) {
        const Node& rs = nodes_[root].style;
        if (rs.display == Display::None) continue;
        const Edges m = resolve_edges(rs.margin, vw);
        nodes_[root].out.margin = m;
        if (rs.position_type == PositionType::Absolute) {
            const auto l = resolve(rs.left, vw), r = resolve(rs.right, vw);
            const auto t = resolve(rs.top, vh), b = resolve(rs.bottom, vh);
            float kw = nan, kh = nan;
            if (rs.width.is_auto() && l && r) kw = std::max(0.0f, vw - *l - *r - m.horizontal());
            if (rs.height.is_auto() && t && b) kh = std::max(0.0f, vh - *t - *b - m.vertical());
            const Size sz = compute_node(
                root,
                Inputs{kw, kh, AvailableSpace::definite(std::max(0.0f, vw - l.value_or(0) - r.value_or(0) - m.horizontal())),
                       AvailableSpace::definite(std::max(0.0f, vh - t.value_or(0) - b.value_or(0) - m.vertical())), vw, vh},
                true);
            const float x = l ? *l + m.left : r ? vw - *r - sz.width - m.right : m.left;
            const float y = t ? *t + m.top : b ? vh - *b - sz.height - m.bottom : m.top;
            place_child(root, x, y, sz);
        } else {
            const Size sz = compute_node(root,
                                         Inputs{nan, nan, AvailableSpace::definite(std::max(0.0f, vw - m.horizontal())),
                                                AvailableSpace::definite(std::max(0.0f, vh - m.vertical())), vw, vh},
                                         true);
            place_child(root, m.left, m.top, sz);
        }
    }
    for (Id root : roots) {
        if (nodes_[root].style.display == Display::None) hide_subtree(root);
        else place_global(root, 0.0f, 0.0f, std::nullopt);
    }
}

void LayoutTree::publish(Id id) {
    Entry& n = nodes_[id];
    if (n.out == n.published) return;
    if (n.out.displayed != n.published.displayed) paint_dirty_ = true;
    n.published = n.out;
    changed_.push_back(id);
}

void LayoutTree::hide_subtree(Id id) {
    if (!nodes_[id].out.displayed && !nodes_[id].global_dirty) return;  // hidden, and nothing changed below
    nodes_[id].global_dirty = false;
    nodes_[id].out.displayed = false;
    publish(id);
    for (Id child : nodes_[id].children) hide_subtree(child);
}

void LayoutTree::place_global(Id id, float parent_x, float parent_y, const std::optional<Rect>& clip) {
    Entry& n = nodes_[id];
    NodeLayout& out = n.out;
    if (!n.global_dirty && out.displayed && n.placed_x == parent_x && n.placed_y == parent_y && n.placed_clip == clip)
        return;
    n.global_dirty = false;
    n.placed_x = parent_x;
    n.placed_y = parent_y;
    n.placed_clip = clip;
    out.displayed = true;
    const float gx = parent_x + out.local.x, gy = parent_y + out.local.y;
    const float x0 = std::round(gx), y0 = std::round(gy);
    out.global = {x0, y0, std::round(gx + out.local.width) - x0, std::round(gy + out.local.height) - y0};
    out.clip = clip;

    const Node& s = n.style;
    const float side = std::min(out.global.width, out.global.height);
    auto radius = [&](const Val& v) { return std::min(std::max(0.0f, resolve_or(v, side, 0.0f)), side * 0.5f); };
    out.radius = {radius(s.border_radius.top_left), radius(s.border_radius.top_right),
                  radius(s.border_radius.bottom_right), radius(s.border_radius.bottom_left)};

    const float inner_w = out.local.width - out.border.horizontal() - out.padding.horizontal();
    const float inner_h = out.local.height - out.border.vertical() - out.padding.vertical();
    out.scroll_x = s.overflow.x == OverflowAxis::Scroll
                       ? std::clamp(n.scroll_x, 0.0f, std::max(0.0f, out.content.width - inner_w))
                       : 0.0f;
    out.scroll_y = s.overflow.y == OverflowAxis::Scroll
                       ? std::clamp(n.scroll_y, 0.0f, std::max(0.0f, out.content.height - inner_h))
                       : 0.0f;
    n.scroll_x = out.scroll_x;
    n.scroll_y = out.scroll_y;

    std::optional<Rect> child_clip = clip;
    if (s.overflow.x != OverflowAxis::Visible || s.overflow.y != OverflowAxis::Visible) {
        const float big = std::numeric_limits<float>::max() / 4;
        Rect box{-big, -big, 2 * big, 2 * big};
        if (s.overflow.x != OverflowAxis::Visible) {
            box.x = out.global.x + out.border.left + out.padding.left;
            box.width = std::max(0.0f, inner_w);
        }
        if (s.overflow.y != OverflowAxis::Visible) {
            box.y = out.global.y + out.border.top + out.padding.top;
            box.height = std::max(0.0f, inner_h);
        }
        child_clip = clip ? intersect(*clip, box) : box;
    }
    publish(id);
    for (Id child : n.children) {
        if (nodes_[child].style.display == Display::None) hide_subtree(child);
        else place_global(child, gx - out.scroll_x, gy - out.scroll_y, child_clip);
    }
}

// --- draw order ----------------------------------------------------------------------------------

void LayoutTree::set_z_index(Id id, int local, std::optional<int> global) {
    if (nodes_[id].z_local == local && nodes_[id].z_global == global) return;
    nodes_[id].z_local = local;
    nodes_[id].z_global = global;
    paint_dirty_ = true;
}

std::vector<LayoutTree::Id> LayoutTree::paint_order(std::span<const Id> roots) const {
    if (!paint_dirty_ && std::equal(roots.begin(), roots.end(), painted_roots_.begin(), painted_roots_.end()))
        return painted_;
    painted_roots_.assign(roots.begin(), roots.end());
    painted_ = compute_paint_order(roots);
    paint_dirty_ = false;
    return painted_;
}

std::vector<LayoutTree::Id> LayoutTree::compute_paint_order(std::span<const Id> roots) const {
    // The top level: the roots by their own value, and every globally ordered node by its global value.
    struct Top {
        int z;
        Id id;
    };
    std::vector<Top> top;
    std::vector<Id> pending(roots.begin(), roots.end());
    for (Id root : roots)
        if (nodes_[root].out.displayed) top.push_back({nodes_[root].z_global.value_or(nodes_[root].z_local), root});
    // Globally ordered descendants, found in tree order.
    for (std::size_t i = 0; i < pending.size(); ++i) {
        const Entry& n = nodes_[pending[i]];
        if (!n.out.displayed) continue;
        for (Id child : n.children) {
            if (!nodes_[child].out.displayed) continue;
            if (nodes_[child].z_global) top.push_back({*nodes_[child].z_global, child});
            pending.push_back(child);
        }
    }
    std::stable_sort(top.begin(), top.end(), [](const Top& a, const Top& b) { return a.z < b.z; });
    std::vector<Id> out;
    out.reserve(pending.size());
    for (const Top& t : top) paint(t.id, out);
    return out;
}

void LayoutTree::paint(Id id, std::vector<Id>& out) const {
    out.push_back(id);
    const Entry& n = nodes_[id];
    if (n.children.empty()) return;
    const bool ordered = std::all_of(n.children.begin(), n.children.end(), [&](Id c) {
        return nodes_[c].z_local == 0 && !nodes_[c].z_global;
    });
    if (ordered) {
        for (Id child : n.children)
            if (nodes_[child].out.displayed) paint(child, out);
        return;
    }
    std::vector<Id> order;
    order.reserve(n.children.size());
    for (Id child : n.children)
        if (nodes_[child].out.displayed && !nodes_[child].z_global) order.push_back(child);
    std::stable_sort(order.begin(), order.end(),
                     [&](Id a, Id b) { return nodes_[a].z_local < nodes_[b].z_local; });
    for (Id child : order) paint(child, out);
}

}  // namespace engine::ui
