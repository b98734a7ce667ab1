// Flex layout: lines, flexible lengths, alignment and the placement of a flex container's children.
#include "engine/ui/layout_measure.hpp"

namespace engine::ui {

using namespace layout_detail;

// Sizes the in-flow children of a flex container and, on the final pass, positions them. Each
// child becomes a FlexItem holding its limits and basis; items are grouped into lines, stretched
// or shrunk along the main axis, then sized across it, since the cross size of content can depend
// on the main size it ends up with. Measuring passes stop once the container's size is known,
// while the final pass goes on to write the children's margins and rectangles. Children are
// measured through compute_node, so a container may visit the same child several times with
// different inputs.
struct LayoutTree::FlexItem {
    Id id;
    Edges margin;
    // basis is the starting size before limits, hyp is the basis clamped to them, and target is
    // the size after growing or shrinking.
    float basis = 0, hyp = 0, target = 0, cross = 0;
    float min_main = 0, max_main = inf, min_cross = 0, max_cross = inf;
    std::optional<float> style_main, style_cross;
    float measure_cross = nan;  // cross size given when measuring the content
    bool auto_min = false, basis_is_content = false, frozen = false, stretch = false;
    AlignItems align = AlignItems::Stretch;
    // violation is how far clamping moved the last tried size: positive if a minimum raised it,
    // negative if a maximum cut it.
    float pos_main = 0, pos_cross = 0, violation = 0;
    float content_cross = 0;  // cross size measured with the content basis
    float mm = 0, cm = 0;              // margin sums along main and cross
    float margin_main_start = 0, margin_cross_start = 0;
    float grow = 0, shrink = 1;
};

struct LayoutTree::Line {
    // Half-open range of indices into the item list; begin equals end for a container with no
    // items.
    std::size_t begin = 0, end = 0;
    float cross = 0, offset = 0;
};

// Takes and returns content box sizes. An empty inner_w or inner_h means that the size has to be
// found from the children, within inner_min and inner_max. The work is done in main and cross
// terms, so one path serves rows and columns, and is turned back into width and height at the end.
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
    // NaN stands for an indefinite base, so a percentage has nothing to resolve against along an
    // axis whose size is still being worked out.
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
        // Absolute children take no space and no gap here; layout_absolute places them.
        if (cs.display == Display::None || cs.position_type == PositionType::Absolute) continue;
        FlexItem it;
        it.id = child;
        it.margin = resolve_edges(cs.margin, base_w);
        it.mm = row ? it.margin.horizontal() : it.margin.vertical();
        it.cm = row ? it.margin.vertical() : it.margin.horizontal();
        if (row) {
            // Positions are first counted from the main start, which is the right edge in a
            // reversed row, so the right margin comes first there.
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
        // An item that clips or scrolls along the main axis gets no automatic minimum and may
        // shrink below its content.
        it.auto_min = min_main_v.is_auto() && main_overflow == OverflowAxis::Visible;
        // Padding and border form a floor, because a border box cannot be smaller than they are.
        it.min_main = std::max(resolve_or(min_main_v, row ? base_w : base_h, 0.0f), pb_main);
        it.max_main = resolve_or(row ? cs.max_width : cs.max_height, row ? base_w : base_h, inf);
        it.min_cross = std::max(resolve_or(row ? cs.min_height : cs.min_width, row ? base_h : base_w, 0.0f), pb_cross);
        it.max_cross = resolve_or(row ? cs.max_height : cs.max_width, row ? base_h : base_w, inf);
        const float min_w = row ? it.min_main : it.min_cross, max_w = row ? it.max_main : it.max_cross;
        const float min_h = row ? it.min_cross : it.min_main, max_h = row ? it.max_cross : it.max_main;
        std::optional<float> sw = resolve(cs.width, base_w), sh = resolve(cs.height, base_h);
        if (sw) sw = clamp_size(*sw, min_w, max_w);
        if (sh) sh = clamp_size(*sh, min_h, max_h);
        // The ratio is width over height: a width of 200 at ratio 2 gives a height of 100, which
        // is then clamped. A cross size derived this way counts as set, so the item no longer
        // stretches.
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
        // In a container that does not wrap, the stretched size is known before measuring: a
        // column 300 wide with 10 of margin on both sides measures the content at 280. With
        // wrapping it depends on the line, which does not exist yet.
        if (it.stretch && inner_cross && !wrap)
            it.measure_cross = clamp_size(*inner_cross - it.cm, it.min_cross, it.max_cross);

        std::optional<float> basis;
        // The basis comes from flex_basis, else from the item's own main size, else from measuring
        // its content at max-content.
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
        // Both values are kept, as lines are filled using hyp while free space is shared out
        // starting from basis.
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
        // Content wider than a definite offer is held to it, so the items shrink or wrap: three
        // items of 100 with gaps of 10 need 320, but an offer of 250 gives 250 before the minimum
        // and maximum apply.
        if (avail_main.kind == AvailableSpace::Kind::Definite) content = std::min(content, avail_main.value);
        container_main = clamp_size(content, min_main_c, max_main_c);
    }

    // Lines.
    std::vector<Line> lines;
    // Breaking lines needs a limit to break at; under a min- or max-content request with no known
    // main size, the items stay on one line.
    if (wrap && (inner_main || avail_main.kind == AvailableSpace::Kind::Definite)) {
        Line line;
        float used = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const float outer = items[i].hyp + items[i].mm;
            // The first test keeps an item too large for the container on a line of its own
            // instead of producing an empty one. With a container of 200, a gap of 10 and three
            // items of 90, two fit at 190 and the third would reach 290, so it starts a new line.
            if (i > line.begin && used + gap_main + outer > container_main) {
                line.end = i;
                lines.push_back(line);
                line = Line{i, i};
                used = 0;
            }
            used += (i > line.begin ? gap_main : 0.0f) + outer;
        }
        // The last line is pushed even when there are no items, so lines is never empty; the
        // unsigned size() - 1 and lines[0] below rely on that.
        line.end = items.size();
        lines.push_back(line);
    } else {
        lines.push_back(Line{0, items.size()});
    }

    // Resolve flexible lengths, line by line.
    for (Line& line : lines) {
        const std::size_t count = line.end - line.begin;
        // The check on count avoids unsigned wraparound for an empty line.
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
                // Leaves the item's own width and height out of the measurement; the specified
                // main size is applied as a cap just below, so content needing 80 in an item set
                // to 50 gives a minimum of 50.
                min_in.content_only = true;
                const Size mc = compute_node(it.id, min_in, false);
                float auto_min = main_of(mc);
                if (it.style_main) auto_min = std::min(auto_min, *it.style_main);
                it.min_main = std::max(it.min_main, std::min(auto_min, it.max_main));
                // The minimum may have risen, so hyp must be clamped again before it becomes the
                // target.
                it.hyp = clamp_size(it.basis, it.min_main, it.max_main);
            }
            it.target = it.hyp;
            const float factor = growing ? it.grow : it.shrink;
            // Items that cannot flex are settled at hyp from the start: those with a zero factor,
            // those already cut by their maximum while growing, and those already raised by their
            // minimum while shrinking.
            it.frozen = factor == 0.0f || (growing && it.basis > it.hyp) || (!growing && it.basis < it.hyp);
        }
        // Settled items count at their target and the others at their basis, so the result changes
        // as items freeze.
        auto free_space = [&] {
            float used = gaps;
            for (std::size_t i = line.begin; i < line.end; ++i)
                used += (items[i].frozen ? items[i].target : items[i].basis) + items[i].mm;
            return container_main - used;
        };
        const float initial_free = free_space();
        // Shares out the free space, clamps, freezes the items that hit a limit and repeats with
        // the rest. A nonzero sum of violations has at least one item of the same sign, so with
        // finite sizes a pass always freezes something and the loop ends.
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
            // Factors adding up to less than 1 claim only that fraction of the initial space: a
            // basis of 100 with grow 0.5 in a container of 300 ends at 200, not 300.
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
                // Shrinking is weighted by basis, so larger items give up more: bases of 300 and
                // 100 with equal factors in a container of 300 lose 75 and 25.
                if (!growing && sum_scaled > 0) t = it.basis + free * (it.shrink * it.basis) / sum_scaled;
                const float c = clamp_size(t, it.min_main, it.max_main);
                violation += c - t;
                it.target = c;
                it.violation = c - t;
            }
            for (std::size_t i = line.begin; i < line.end; ++i) {
                FlexItem& it = items[i];
                if (it.frozen) continue;
                // Only the side that dominates is frozen. Take 300 shared by three items with
                // basis 0, grow 1 and no minimum, one limited to 50: the first pass tries 100
                // each, freezes that item at 50, and the second gives the others 125.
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
            // The main size differs from the measured one, or was never measured, so the content
            // is measured again at its target; text narrowed from 400 to 200 may need more height.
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
        // The line takes the container's cross size even if an item is larger, so alignment works
        // against the container itself.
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
    // Stretching has to wait until the lines have their final cross sizes; the item's own limits
    // still hold.
    for (const Line& line : lines)
        for (std::size_t i = line.begin; i < line.end; ++i)
            if (items[i].stretch)
                items[i].cross = clamp_size(line.cross - items[i].cm, items[i].min_cross, items[i].max_cross);

    const Size result = row ? Size{container_main, container_cross} : Size{container_cross, container_main};
    // Everything below writes to the children, which a measuring pass must not do.
    if (!final) return result;

    // Positions along both axes, then the children's own layout.
    const Entry& self = nodes_[id];
    // Child rectangles are relative to the border box, so the container's out.border and
    // out.padding must be set before the final pass.
    const float origin_x = self.out.border.left + self.out.padding.left;
    const float origin_y = self.out.border.top + self.out.padding.top;
    for (const Line& line : lines) {
        const std::size_t count = line.end - line.begin;
        float used = count ? gap_main * static_cast<float>(count - 1) : 0.0f;
        for (std::size_t i = line.begin; i < line.end; ++i) used += items[i].target + items[i].mm;
        // Negative when the items overflow. End and Center then start before the content box: 140
        // of items centred in 100 begin at -20.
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
                    // Half a share goes at either end: 60 spread around three items gives 20
                    // between them and 10 outside.
                    between = free / static_cast<float>(count);
                    offset = between * 0.5f;
                } else {
                    offset = free * 0.5f;
                }
                break;
            case JustifyContent::SpaceEvenly:
                if (free > 0) {
                    // The ends get a full share as well: 60 over three items gives four spaces of
                    // 15.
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
            // Mirrors the position within the container: a target of 50 after a start margin of 10
            // in 300 lands at 240, leaving 10 at the right edge of a row.
            if (reverse) it.pos_main = container_main - it.pos_main - it.target;
            pos += it.target + it.mm + gap_main + between;
            it.pos_cross = line.offset + it.margin_cross_start + align_offset(it.align, line.cross, it.cross + it.cm);
        }
    }
    for (const FlexItem& it : items) {
        // Both sizes are now settled and passed as known, and the final flag makes the child
        // position its own children.
        const Size size = compute_node(
            it.id,
            child_inputs(it.target, it.cross, AvailableSpace::definite(it.target), AvailableSpace::definite(it.cross)),
            true);
        const float x = origin_x + (row ? it.pos_main : it.pos_cross);
        const float y = origin_y + (row ? it.pos_cross : it.pos_main);
        NodeLayout& out = nodes_[it.id].out;
        // Must come before extend_content, which adds the margin to the child's far edges.
        out.margin = it.margin;
        place_child(it.id, x, y, size);
        extend_content(id, it.id);
    }
    return result;
}

}  // namespace engine::ui
