// Absolute placement against the parent's padding box, child placement and scrollable content extent.
#include "engine/ui/layout_measure.hpp"

namespace engine::ui {

using namespace layout_detail;

// Sizes and places the absolute children of a box whose own size is already known. Insets and
// percentages resolve against the parent's padding box, compute_node then lays out the child's
// subtree, and the position follows from the insets or, without them, from the parent's alignment.
// The parent's out.border and out.padding must be filled in beforehand. A child's margin and local
// rectangle have to be stored before extend_content reads them; flex layout follows the same
// order.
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
        // Opposite insets fix an auto width: with cw 200, left 10, right 30 and no margins, the
        // child gets 160. Otherwise known_w stays NaN, meaning not known.
        if (cs.width.is_auto() && l && r) {
            const float min_w = resolve_or(cs.min_width, cw, 0.0f), max_w = resolve_or(cs.max_width, cw, inf);
            known_w = clamp_size(cw - *l - *r - m.horizontal(), min_w, max_w);
        }
        if (cs.height.is_auto() && t && b) {
            const float min_h = resolve_or(cs.min_height, ch, 0.0f), max_h = resolve_or(cs.max_height, ch, inf);
            known_h = clamp_size(ch - *t - *b - m.vertical(), min_h, max_h);
        }
        // An unset inset counts as 0, and the floor keeps large insets from offering a negative
        // length.
        const AvailableSpace aw = AvailableSpace::definite(std::max(0.0f, cw - l.value_or(0) - r.value_or(0) - m.horizontal()));
        const AvailableSpace ah = AvailableSpace::definite(std::max(0.0f, ch - t.value_or(0) - b.value_or(0) - m.vertical()));
        const Size sz = compute_node(child, Inputs{known_w, known_h, aw, ah, cw, ch}, true);

        // Without insets, the child sits where the parent's alignment would put it in the content box.
        const float content_w = cw - pad.horizontal(), content_h = ch - pad.vertical();
        const AlignItems cross_align = align_of(cs, ps.align_items);
        // Values that spread space between items count as start here.
        auto justify = [&](float space, float size) {
            switch (ps.justify_content) {
                case JustifyContent::Center: return (space - size) * 0.5f;
                case JustifyContent::End: return space - size;
                default: return 0.0f;
            }
        };
        float x, y;
        // When both insets are set, left decides the position.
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

// An unchanged rectangle returns early, so mark_global is reached only when the box moved or
// changed size.
void LayoutTree::place_child(Id child, float x, float y, Size size) {
    const Rect local{x, y, size.width, size.height};
    if (nodes_[child].out.local == local) return;
    nodes_[child].out.local = local;
    mark_global(child);
}

// The extent only grows: a right edge at 120 with margin 5, inside border 2 and padding 8, raises
// the width to at least 115.
void LayoutTree::extend_content(Id parent, Id child) {
    NodeLayout& p = nodes_[parent].out;
    const NodeLayout& c = nodes_[child].out;
    const float ox = p.border.left + p.padding.left, oy = p.border.top + p.padding.top;
    p.content.width = std::max(p.content.width, c.local.right() + c.margin.right - ox);
    p.content.height = std::max(p.content.height, c.local.bottom() + c.margin.bottom - oy);
}

}  // namespace engine::ui
