/*
 * Edits the UI node tree, turns solved boxes into viewport rectangles and works out the paint
 * order, using caches to spare unchanged parts. Edits that can move boxes call invalidate(), which
 * drops cached sizes up to the root; radius and scroll changes call mark_global(), which asks for
 * placement alone. compute() first solves sizes and local positions of the roots, then
 * place_global() and hide_subtree() walk down, and publish() records nodes whose result differs.
 * paint_order() rebuilds its list when paint_dirty_ is set or the roots differ.
 */
#include "engine/ui/layout.hpp"

#include "engine/ui/layout_measure.hpp"

namespace engine::ui {

using namespace layout_detail;

// --- tree edits -------------------------------------------------------------------------------

LayoutTree::Id LayoutTree::add(Node style) {
    // Ids are slot indices, and the slot freed last is reused first, so an id kept after remove()
    // may later name another node.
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
    // The parent has to be unlinked and invalidated before the entry is wiped below, as the wipe
    // also clears n.parent.
    if (n.parent) {
        auto& siblings = nodes_[*n.parent].children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), id), siblings.end());
        invalidate(*n.parent);
    }
    // Children are not removed with the node: they stay alive without a parent and can be attached
    // again.
    for (Id child : n.children) nodes_[child].parent.reset();
    nodes_[id] = Entry{};
    free_.push_back(id);
}

void LayoutTree::set_style(Id id, const Node& style) {
    Entry& n = nodes_[id];
    if (n.style == style) return;
    // Gives the new style the old radii, so any difference that remains must come from another
    // property.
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
    // Old links are cleared before the new ones are set, so a child in both lists ends up with
    // this parent and a dropped child with none.
    for (Id old : n.children)
        if (nodes_[old].parent == id) nodes_[old].parent.reset();
    for (Id child : children) {
        Entry& c = nodes_[child];
        // A child taken from another parent is removed from that parent's list, so it is never
        // listed under both, and the old parent is laid out again without it.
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

// Functions can't be compared for equality, so each call invalidates, even if the new one measures
// the same.
void LayoutTree::set_measure(Id id, MeasureFn measure) {
    nodes_[id].measure = std::move(measure);
    invalidate(id);
}

void LayoutTree::mark_dirty(Id id) { invalidate(id); }

// Stores the requested offset; place_global() clamps it to the scrollable range. Scrolling resizes
// nothing, so cached sizes stay valid.
void LayoutTree::set_scroll(Id id, float x, float y) {
    Entry& n = nodes_[id];
    if (n.scroll_x == x && n.scroll_y == y) return;
    n.scroll_x = x;
    n.scroll_y = y;
    mark_global(id);
}

// Flags the path from the node up to its root, because place_global() skips clean subtrees and
// would otherwise not reach the change.
void LayoutTree::mark_global(Id id) {
    // A dirty node's ancestors are dirty too, so the walk may stop at the first dirty one.
    for (std::optional<Id> at = id; at && !nodes_[*at].global_dirty; at = nodes_[*at].parent)
        nodes_[*at].global_dirty = true;
}

void LayoutTree::invalidate(Id id) {
    mark_global(id);
    paint_dirty_ = true;
    // Walks to the root without the early stop of mark_global(): a scroll may already have flagged
    // these nodes global_dirty while their cached sizes are still in place.
    for (std::optional<Id> at = id; at; at = nodes_[*at].parent) {
        nodes_[*at].measured_count = 0;
        nodes_[*at].final_pass.reset();
    }
}

// --- roots and the global pass -----------------------------------------------------------------

void LayoutTree::compute(std::span<const Id> roots, const LayoutContext& context) {
    // Cached results depend on the context, such as the viewport size, so a different one discards
    // them for all nodes.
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
        // All four margins resolve against the viewport width, as CSS does for percentages.
        const Edges m = resolve_edges(rs.margin, vw);
        nodes_[root].out.margin = m;
        if (rs.position_type == PositionType::Absolute) {
            const auto l = resolve(rs.left, vw), r = resolve(rs.right, vw);
            const auto t = resolve(rs.top, vh), b = resolve(rs.bottom, vh);
            float kw = nan, kh = nan;
            // An auto width between two fixed offsets is stretched: a viewport of 800 with left
            // 10, right 20 and margins of 5 each gives 760. Otherwise NaN leaves the size to
            // compute_node().
            if (rs.width.is_auto() && l && r) kw = std::max(0.0f, vw - *l - *r - m.horizontal());
            if (rs.height.is_auto() && t && b) kh = std::max(0.0f, vh - *t - *b - m.vertical());
            const Size sz = compute_node(
                root,
                Inputs{kw, kh, AvailableSpace::definite(std::max(0.0f, vw - l.value_or(0) - r.value_or(0) - m.horizontal())),
                       AvailableSpace::definite(std::max(0.0f, vh - t.value_or(0) - b.value_or(0) - m.vertical())), vw, vh},
                true);
            // Left wins over right. With right alone, a viewport of 800, right 20, width 100 and a
            // right margin of 5 give x = 675.
            const float x = l ? *l + m.left : r ? vw - *r - sz.width - m.right : m.left;
            const float y = t ? *t + m.top : b ? vh - *b - sz.height - m.bottom : m.top;
            place_child(root, x, y, sz);
        } else {
            const Size sz = compute_node(root,
                                         Inputs{nan, nan, AvailableSpace::definite(std::max(0.0f, vw - m.horizontal())),
                                                AvailableSpace::definite(std::max(0.0f, vh - m.vertical())), vw, vh},
                                         true);
            // Roots don't push each other along: each is placed at its own margin from the
            // viewport origin.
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
    // The paint order leaves out hidden nodes, so showing or hiding one makes the cached order
    // stale.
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
    // With the same parent origin and clip, a clean node that is already shown would get the same
    // result, so its whole subtree is skipped. A node that was hidden is placed again even if
    // clean.
    if (!n.global_dirty && out.displayed && n.placed_x == parent_x && n.placed_y == parent_y && n.placed_clip == clip)
        return;
    n.global_dirty = false;
    n.placed_x = parent_x;
    n.placed_y = parent_y;
    n.placed_clip = clip;
    out.displayed = true;
    const float gx = parent_x + out.local.x, gy = parent_y + out.local.y;
    // Rounds the edges, not the size, so boxes that touch still touch: x = 10.4 and width 20.3
    // give edges 10 and 31, and a neighbour starting at 30.7 also starts at 31.
    const float x0 = std::round(gx), y0 = std::round(gy);
    out.global = {x0, y0, std::round(gx + out.local.width) - x0, std::round(gy + out.local.height) - y0};
    out.clip = clip;

    const Node& s = n.style;
    const float side = std::min(out.global.width, out.global.height);
    // Percentages refer to the shorter side, and half of it is the limit: in a 40 by 100 box a
    // radius of 30 becomes 20.
    auto radius = [&](const Val& v) { return std::min(std::max(0.0f, resolve_or(v, side, 0.0f)), side * 0.5f); };
    out.radius = {radius(s.border_radius.top_left), radius(s.border_radius.top_right),
                  radius(s.border_radius.bottom_right), radius(s.border_radius.bottom_left)};

    const float inner_w = out.local.width - out.border.horizontal() - out.padding.horizontal();
    const float inner_h = out.local.height - out.border.vertical() - out.padding.vertical();
    // Content 500 wide in an inner width of 300 can scroll from 0 to 200; content that fits can't
    // scroll.
    out.scroll_x = s.overflow.x == OverflowAxis::Scroll
                       ? std::clamp(n.scroll_x, 0.0f, std::max(0.0f, out.content.width - inner_w))
                       : 0.0f;
    out.scroll_y = s.overflow.y == OverflowAxis::Scroll
                       ? std::clamp(n.scroll_y, 0.0f, std::max(0.0f, out.content.height - inner_h))
                       : 0.0f;
    // Writing the clamped offset back means a request past the end is not remembered if the
    // content grows later.
    n.scroll_x = out.scroll_x;
    n.scroll_y = out.scroll_y;

    std::optional<Rect> child_clip = clip;
    if (s.overflow.x != OverflowAxis::Visible || s.overflow.y != OverflowAxis::Visible) {
        // Lets an axis that isn't clipped stay practically unbounded, while a quarter of the float
        // maximum keeps the box's right and bottom edges finite.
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
        // Nested clips can only shrink. The node itself keeps the clip it was given; this one
        // applies to its children.
        child_clip = clip ? intersect(*clip, box) : box;
    }
    publish(id);
    // Children get the unrounded origin, so rounding errors don't add up with depth.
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
    // The cached list depends on the roots passed in as well as on the tree, so both are checked.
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
        // pending grows during the loop, which makes the search breadth-first. Hidden nodes are
        // not expanded, so nothing below them is listed.
        const Entry& n = nodes_[pending[i]];
        if (!n.out.displayed) continue;
        for (Id child : n.children) {
            if (!nodes_[child].out.displayed) continue;
            if (nodes_[child].z_global) top.push_back({*nodes_[child].z_global, child});
            pending.push_back(child);
        }
    }
    // The stable sort keeps insertion order for equal values: roots first, then globally ordered
    // nodes as they were found.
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
    // When no child has a z value, list order is already paint order and no sort is needed.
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
    // Children with a global value are left out because compute_paint_order() paints them from the
    // top level; including them here would paint them twice.
    for (Id child : n.children)
        if (nodes_[child].out.displayed && !nodes_[child].z_global) order.push_back(child);
    // The parent is already in out, so a child with z_local -1 goes below its siblings but still
    // above its parent.
    std::stable_sort(order.begin(), order.end(),
                     [&](Id a, Id b) { return nodes_[a].z_local < nodes_[b].z_local; });
    for (Id child : order) paint(child, out);
}

}  // namespace engine::ui
