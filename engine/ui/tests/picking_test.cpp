/*
 * Builds small UI trees in code and checks which node a point hits, then feeds single frames to
 * the pointer state and checks the events that come out. The picking tests go through Scene, whose
 * pick lays the tree out, lists the nodes in paint order with their flags and asks for the top
 * hit. The pointer tests need no tree: they use plain numbers as targets. There the order of the
 * updates matters, since hover, presses and drags are carried from one frame to the next.
 */
#include "engine/ui/picking.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace engine::ui {
namespace {

// Absolute positioning keeps siblings from pushing each other aside, so the boxes overlap exactly
// where a test wants. Left and top count from the parent's box for a nested node.
Node box(float l, float t, float w, float h) {
    Node n;
    n.position_type = PositionType::Absolute;
    n.left = Val::px(l);
    n.top = Val::px(t);
    n.width = Val::px(w);
    n.height = Val::px(h);
    return n;
}

// A UI tree with picking inputs beside it: roots, a pickable flag and an own visibility per node.
struct Scene {
    enum class Vis { Inherited, Hidden, Visible };
    LayoutTree tree;
    std::vector<LayoutTree::Id> roots;
    std::set<LayoutTree::Id> not_pickable;
    std::map<LayoutTree::Id, Vis> visibility;

    LayoutTree::Id add(Node n, std::optional<LayoutTree::Id> parent = {}) {
        const auto id = tree.add(n);
        if (parent) {
            // set_children takes the whole list, so the present children are copied and the new
            // one goes last, which puts it on top of its siblings at equal z.
            std::vector<LayoutTree::Id> kids(tree.children(*parent).begin(), tree.children(*parent).end());
            kids.push_back(id);
            tree.set_children(*parent, kids);
        } else {
            roots.push_back(id);
        }
        return id;
    }
    bool visible(LayoutTree::Id id) const {
        // Walks from the node towards the root and stops at the first Hidden or Visible. A node
        // without an entry counts as Inherited, and a chain with no explicit value at all is
        // visible.
        for (std::optional<LayoutTree::Id> at = id; at; at = tree.parent(*at)) {
            auto v = visibility.find(*at);
            if (v == visibility.end() || v->second == Vis::Inherited) continue;
            return v->second == Vis::Visible;
        }
        return true;
    }
    std::optional<std::uint64_t> pick(float x, float y) {
        // The layout is computed anew for each pick, so a style, z-index or scroll offset changed
        // since the last one takes effect. The candidates point into the tree's layouts and are
        // dropped before the next compute.
        tree.compute(roots, {800, 600, 1});
        std::vector<PickCandidate> order;
        for (auto id : tree.paint_order(roots))
            order.push_back({id, &tree.layout(id), !not_pickable.contains(id), visible(id)});
        return top_hit(order, x, y);
    }
};

TEST(UiPicking, LaterAndHigherZIndexNodesAreHitFirst) {
    Scene s;
    const auto a = s.add(box(0, 0, 100, 100));
    const auto b = s.add(box(50, 50, 100, 100));
    // a covers 0..100 and b 50..150 on both axes, so 75 lies in both and 25 in a alone.
    EXPECT_EQ(s.pick(75, 75), b) << "equal z: the later root is on top";
    EXPECT_EQ(s.pick(25, 25), a);

    s.tree.set_z_index(a, 10);
    EXPECT_EQ(s.pick(75, 75), a);

    // Sibling order inside a parent, and a global value lifting a nested node above every root.
    const auto low = s.add(box(0, 0, 40, 40), b);
    // Both children sit at b's corner and cover 50..90 on the screen, so (60, 60) lies in a, b,
    // low and high at once.
    const auto high = s.add(box(0, 0, 40, 40), b);
    s.tree.set_z_index(low, 5);
    EXPECT_EQ(s.pick(60, 60), a) << "children stay inside their parent's place among the roots";
    s.tree.set_z_index(b, 20);
    EXPECT_EQ(s.pick(60, 60), low) << "local 5 beats the later sibling at 0";
    s.tree.set_z_index(b, 0);
    // The second number is the global value: high leaves b's place at 0 and competes with the
    // roots, where 15 beats a's 10.
    s.tree.set_z_index(high, 0, 15);
    EXPECT_EQ(s.pick(60, 60), high) << "global 15 stands above the root at 10";
}

TEST(UiPicking, NonPickableOverlaysLetClicksThroughAndPickableOnesBlock) {
    Scene s;
    const auto button = s.add(box(10, 10, 100, 40));
    const auto overlay = s.add(box(0, 0, 800, 600));
    EXPECT_EQ(s.pick(20, 20), overlay) << "a pickable backdrop blocks the screen under it";
    s.not_pickable.insert(overlay);
    EXPECT_EQ(s.pick(20, 20), button);
    EXPECT_EQ(s.pick(500, 500), std::nullopt);

    // The flag is not inherited: a pickable child of the overlay still takes the point.
    const auto child = s.add(box(0, 0, 50, 50), overlay);
    EXPECT_EQ(s.pick(20, 20), child);
    // A non-pickable label inside a button leaves the click to the button.
    const auto label = s.add(box(0, 0, 100, 40), button);
    s.not_pickable.insert(child);
    s.not_pickable.insert(label);
    // The point lies in child, overlay, label and button. The first three are flagged as not
    // pickable, so the search goes on down to the button.
    EXPECT_EQ(s.pick(20, 20), button);
}

TEST(UiPicking, HiddenNodesAreNeverHitButVisibleChildrenOfHiddenParentsAre) {
    Scene s;
    const auto below = s.add(box(0, 0, 300, 300));
    const auto panel = s.add(box(0, 0, 200, 200));
    const auto shown = s.add(box(0, 0, 50, 50), panel);
    const auto inherits = s.add(box(100, 0, 50, 50), panel);
    s.visibility[panel] = Scene::Vis::Hidden;
    s.visibility[shown] = Scene::Vis::Visible;
    // shown has its own Visible, which ends the walk before it reaches the hidden panel.
    EXPECT_EQ(s.pick(10, 10), shown);
    EXPECT_EQ(s.pick(110, 10), below) << "an inherited child of a hidden panel is hidden";
    EXPECT_EQ(s.pick(150, 150), below) << "the hidden panel blocks nothing";
    (void)inherits;

    // Display none removes the whole subtree, explicitly visible children included.
    Node none = box(0, 0, 200, 200);
    none.display = Display::None;
    s.tree.set_style(panel, none);
    EXPECT_EQ(s.pick(10, 10), below);
}

TEST(UiPicking, HitTestRespectsRoundedCornersAndClipping) {
    Scene s;
    Node rounded = box(0, 0, 100, 40);
    rounded.border_radius = BorderRadius::all(Val::px(15));
    const auto button = s.add(rounded);
    // hit_test works on one node's layout, without paint order or visibility, so the layout is
    // computed directly here.
    s.tree.compute(s.roots, {800, 600, 1});
    const NodeLayout& l = s.tree.layout(button);
    // Worked distances from the corner's centre: (4, 4) is 11 px off on both axes, about 15.56 px
    // away and outside the radius; (4.5, 4.5) is 10.5 px off, about 14.85 px away and inside. At
    // (100, 20) the right edge itself no longer counts as inside.
    struct Probe {
        float x, y;
        bool hit;
    };
    // The top-left corner's circle has its centre at (15, 15) and radius 15.
    for (Probe p : {Probe{1, 1, false}, Probe{4, 4, false}, Probe{4.5f, 4.5f, true}, Probe{15, 0.5f, true},
                    Probe{50, 20, true}, Probe{99, 39, false}, Probe{85, 39.5f, true}, Probe{100, 20, false},
                    Probe{-0.5f, 20, false}}) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        EXPECT_EQ(hit_test(l, p.x, p.y), p.hit);
    }

    // A row scrolled out of its list is clipped away; the list itself is hit there instead.
    Scene list;
    Node frame = box(0, 0, 100, 100);
    frame.flex_direction = FlexDirection::Column;
    frame.overflow = Overflow::scroll_y();
    const auto container = list.add(frame);
    Node row;
    row.height = Val::px(80);
    // Without shrinking, the two rows keep 160 px in a 100 px frame, which leaves room to scroll
    // by 50.
    row.flex_shrink = 0;
    const auto first = list.add(row, container);
    const auto second = list.add(row, container);
    EXPECT_EQ(list.pick(10, 70), first);
    list.tree.set_scroll(container, 0, 50);  // rows now at -50..30 and 30..110
    EXPECT_EQ(list.pick(10, 5), first);
    EXPECT_EQ(list.pick(10, 70), second);
    EXPECT_TRUE(hit_test(list.tree.layout(second), 10, 105)) << "outside the list but inside the row";
    EXPECT_EQ(list.pick(10, 105), std::nullopt) << "the clipped part of the row takes no clicks";
}

using K = PointerEventKind;

// A frame with a position and a hit but no button change; the tests set the button arrays
// themselves.
PointerState::Frame at(float x, float y, std::optional<std::uint64_t> hit) {
    PointerState::Frame f;
    f.position = Vec2f{x, y};
    f.hit = hit;
    return f;
}

// Reduces events to kind and target, so that a whole frame's sequence can be compared at once,
// order included.
std::vector<std::pair<K, std::uint64_t>> kinds(const std::vector<PointerEvent>& events) {
    std::vector<std::pair<K, std::uint64_t>> out;
    for (const auto& e : events) out.emplace_back(e.kind, e.target);
    return out;
}

TEST(UiPointer, OutBeforeOverAndClickOnlyOnTheSameNode) {
    PointerState p;
    using V = std::vector<std::pair<K, std::uint64_t>>;
    EXPECT_EQ(kinds(p.update(at(1, 1, 7))), (V{{K::Over, 7}}));
    EXPECT_EQ(kinds(p.update(at(2, 1, 7))), V{});
    EXPECT_EQ(kinds(p.update(at(3, 1, 8))), (V{{K::Out, 7}, {K::Over, 8}}));

    auto press = at(3, 1, 8);
    press.just_pressed[static_cast<int>(PointerButton::Secondary)] = true;
    const auto pressed = p.update(press);
    ASSERT_EQ(kinds(pressed), (V{{K::Press, 8}}));
    EXPECT_EQ(pressed[0].button, PointerButton::Secondary);
    auto release = at(3, 1, 8);
    release.just_released[static_cast<int>(PointerButton::Secondary)] = true;
    EXPECT_EQ(kinds(p.update(release)), (V{{K::Release, 8}, {K::Click, 8}})) << "any button clicks";

    // Pressed on 8, released on 7: no click anywhere.
    press.hit = 8;
    press.just_pressed = {true, false, false, false};
    // The result is ignored, but the call is needed: it makes 8 the pressed node for the release
    // that follows.
    p.update(press);
    auto elsewhere = at(3, 1, 7);
    elsewhere.just_released = {true, false, false, false};
    EXPECT_EQ(kinds(p.update(elsewhere)), (V{{K::Out, 8}, {K::Over, 7}, {K::Release, 7}}));

    // Press and release within one frame click.
    auto both = at(3, 1, 7);
    both.just_pressed = {true, false, false, false};
    both.just_released = {true, false, false, false};
    // The press is handled before the release, so the release already finds 7 as the pressed node.
    EXPECT_EQ(kinds(p.update(both)), (V{{K::Press, 7}, {K::Release, 7}, {K::Click, 7}}));

    // Leaving the window is an Out.
    EXPECT_EQ(kinds(p.update(PointerState::Frame{})), (V{{K::Out, 7}}));
}

TEST(UiPointer, DragFollowsThePressedNodeAfterThePointerLeavesIt) {
    PointerState p;
    using V = std::vector<std::pair<K, std::uint64_t>>;
    // Gives the pointer a known position before the press; the first delta below is (14 - 10, 11 -
    // 10) = (4, 1).
    p.update(at(10, 10, 3));
    auto press = at(10, 10, 3);
    press.just_pressed[0] = true;
    p.update(press);

    const auto first = p.update(at(14, 11, 3));
    EXPECT_EQ(kinds(first), (V{{K::DragStart, 3}, {K::Drag, 3}}));
    EXPECT_EQ(first[1].delta, (Vec2f{4, 1}));
    // With no hit the hover ends, yet the drag stays with node 3 and its delta is 40 - 14 = 26.
    const auto outside = p.update(at(40, 11, std::nullopt));
    EXPECT_EQ(kinds(outside), (V{{K::Out, 3}, {K::Drag, 3}}));
    EXPECT_EQ(outside[1].delta, (Vec2f{26, 0}));

    auto release = at(40, 11, std::nullopt);
    release.just_released[0] = true;
    // Nothing lies under the pointer, so there is neither Release nor Click, but the dragged node
    // still gets its DragEnd.
    EXPECT_EQ(kinds(p.update(release)), (V{{K::DragEnd, 3}}));
    EXPECT_EQ(kinds(p.update(at(41, 11, std::nullopt))), V{}) << "no drag after the release";
}

}  // namespace
}  // namespace engine::ui
