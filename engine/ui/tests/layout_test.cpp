/*
 * Checks layout by building small trees of named nodes, computing them and comparing the global
 * rectangles with figures worked out by hand. A table of cases gives a viewport, a build function
 * and the expected rectangles, and one test runs each case through a fresh tree. Further tests
 * recompute the same tree after a style, scroll position or text changes, to check what moves and
 * how much work is repeated; one more checks corner radii. A change shows in the results after the
 * next compute, so that order matters in each test.
 */
#include "engine/ui/layout.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "engine/ui/tests/fake_text.hpp"

namespace engine::ui {
namespace {

// "c3" for ("c", 3). Built by appending: GCC 12 at -O3 falsely warns (-Wrestrict) about
// `"c" + std::to_string(i)`.
std::string numbered(const char* prefix, int i) {
    std::string name = prefix;
    name += std::to_string(i);
    return name;
}

using testing::fake_text;

// Builds a named tree; the first node added is the root.
struct Tree {
    // The engine under test. It knows nodes by id alone; the maps below let the tests speak of
    // names.
    LayoutTree tree;
    std::map<std::string, LayoutTree::Id> ids;
    // The children of each parent so far. set_children is given the complete list each time, so
    // the list has to be kept here and grows by one per added child.
    std::map<LayoutTree::Id, std::vector<LayoutTree::Id>> kids;
    // The nodes added without a parent, in order of adding. There may be several, and compute lays
    // out all of them.
    std::vector<LayoutTree::Id> roots;

    // The parent must have been added before its children, because ids.at throws for an unknown
    // name. Children are laid out in the order of these calls. Adding a name twice makes it refer
    // to the newer node, while the older one stays in the tree.
    LayoutTree::Id add(const std::string& name, Node style, const std::string& parent = {}, MeasureFn text = {}) {
        const auto id = tree.add(std::move(style));
        // Containers pass no text, and an empty function is not handed on; only nodes with text
        // get a measure callback.
        if (text) tree.set_measure(id, std::move(text));
        ids[name] = id;
        if (parent.empty()) {
            roots.push_back(id);
        } else {
            auto& list = kids[ids.at(parent)];
            list.push_back(id);
            tree.set_children(ids.at(parent), list);
        }
        return id;
    }
    // The context is viewport width, viewport height and UI scale. Calling this again on the same
    // tree is allowed, and the tests of reuse depend on it.
    void compute(LayoutContext ctx = {800, 600, 1}) { tree.compute(roots, ctx); }
    // The layout from the latest compute. A misspelt name throws from at() instead of quietly
    // adding an entry to the map.
    const NodeLayout& operator[](const std::string& name) const { return tree.layout(ids.at(name)); }
};

// The other properties keep their defaults, so a sized node still has flex_shrink 1 and can end up
// smaller than asked along the main axis. Cases that need a fixed size set flex_shrink to 0.
Node sized(float w, float h) {
    Node n;
    n.width = Val::px(w);
    n.height = Val::px(h);
    return n;
}

// Takes the node by value, lets f edit that copy and returns it, so a style can be written inside
// the call to add. f runs before this returns, so it may capture locals by reference.
template <class F>
Node with(Node n, F f) {
    f(n);
    return n;
}

// A node's rectangle as x, y, width and height in global coordinates, not relative to its parent.
// It may hold fractions, since the comparison rounds its edges.
struct Expect {
    std::string node;
    Rect rect;
};

// One row of the table. The build function receives an empty tree, so cases cannot affect one
// another.
struct Case {
    std::string name;
    LayoutContext context;
    std::function<void(Tree&)> build;
    std::vector<Expect> expect;
};

// Nodes that a case does not list in its expectations are not checked. A listed node must also be
// displayed, so hidden nodes are left out and show their effect through the positions of their
// neighbours.
std::vector<Case> cases() {
    std::vector<Case> c;
    // The fixed child leaves 800 - 100 = 700 px. The factors add up to 4, so b gets 700 / 4 = 175
    // and c gets 525. No child sets a height, so all three stretch to the row's 100.
    c.push_back({"row grow splits the free space by factor", {800, 600, 1},
                 [](Tree& t) {
                     t.add("root", sized(800, 100));
                     t.add("a", with(Node{}, [](Node& n) { n.width = Val::px(100); }), "root");
                     t.add("b", with(Node{}, [](Node& n) { n.flex_grow = 1; }), "root");
                     t.add("c", with(Node{}, [](Node& n) { n.flex_grow = 3; }), "root");
                 },
                 {{"a", {0, 0, 100, 100}}, {"b", {100, 0, 175, 100}}, {"c", {275, 0, 525, 100}}}});
    // The bases add up to 500 in a 300 px row, so 200 px must go. c refuses to shrink, and a and b
    // have equal bases and factors, so each loses 100.
    c.push_back({"shrink in proportion to basis, shrink 0 keeps its size", {800, 600, 1},
                 [](Tree& t) {
                     t.add("root", sized(300, 50));
                     t.add("a", sized(200, 10), "root");
                     t.add("b", sized(200, 10), "root");
                     t.add("c", with(sized(100, 10), [](Node& n) { n.flex_shrink = 0; }), "root");
                 },
                 {{"a", {0, 0, 100, 10}}, {"b", {100, 0, 100, 10}}, {"c", {200, 0, 100, 10}}}});
    // The knob leaves 424 - 24 = 400 px, of which the fill gets a quarter, 100, and the rest 300.
    // The knob therefore starts at value times travel. Centring puts the 8 px bars at (24 - 8) / 2
    // = 8.
    c.push_back({"fractional grow with basis 0 (slider fill and rest beside a knob)", {800, 600, 1},
                 [](Tree& t) {
                     t.add("root", with(sized(424, 24), [](Node& n) { n.align_items = AlignItems::Center; }));
                     t.add("fill", with(Node{}, [](Node& n) {
                               n.height = Val::px(8);
                               // A zero minimum and a zero basis leave the width to the grow
                               // factor alone, so the two bars stay in the ratio of value to 1 -
                               // value.
                               n.min_width = Val::px(0);
                               n.flex_basis = Val::px(0);
                               n.flex_grow = 0.25f;
                           }), "root");
                     t.add("knob", with(sized(24, 24), [](Node& n) { n.flex_shrink = 0; }), "root");
                     t.add("rest", with(Node{}, [](Node& n) {
                               n.height = Val::px(8);
                               n.min_width = Val::px(0);
                               n.flex_basis = Val::px(0);
                               n.flex_grow = 0.75f;
                           }), "root");
                 },
                 {{"fill", {0, 8, 100, 8}}, {"knob", {100, 0, 24, 24}}, {"rest", {124, 8, 300, 8}}}});
    // The column starts at 10 + 5 = 15 and stretches to 300 - 20 - 10 = 270. Its width of 200
    // includes border and padding, so its content starts at 15 + 2 + 4 = 21 and is 200 - 12 = 188
    // wide. The second child sits at 21 + 50 + 6 = 77.
    c.push_back({"nested column in a row with padding, border and margins", {800, 600, 1},
                 [](Tree& t) {
                     t.add("root", with(sized(400, 300), [](Node& n) { n.padding = UiRect::all(Val::px(10)); }));
                     t.add("col", with(Node{}, [](Node& n) {
                               n.width = Val::px(200);
                               n.margin = UiRect::all(Val::px(5));
                               n.padding = UiRect::all(Val::px(4));
                               n.border = UiRect::all(Val::px(2));
                               n.flex_direction = FlexDirection::Column;
                           }), "root");
                     t.add("first", with(Node{}, [](Node& n) { n.height = Val::px(50); }), "col");
                     t.add("second", with(Node{}, [](Node& n) {
                               n.height = Val::px(50);
                               n.margin.top = Val::px(6);
                           }), "col");
                 },
                 {{"col", {15, 15, 200, 270}}, {"first", {21, 21, 188, 50}}, {"second", {21, 77, 188, 50}}}});
    // The growing column takes 600 - 100 = 500 px of the row and stretches to its height of 200,
    // which becomes the limit its own children must fit. This checks that a size settled by the
    // outer row reaches the inner column.
    c.push_back({"column grow and shrink nested in a row that grows", {800, 600, 1},
                 [](Tree& t) {
                     t.add("root", sized(600, 200));
                     t.add("side", sized(100, 50), "root");
                     t.add("main", with(Node{}, [](Node& n) {
                               n.flex_grow = 1;
                               n.flex_direction = FlexDirection::Column;
                               n.row_gap = Val::px(10);
                           }), "root");
                     t.add("head", with(Node{}, [](Node& n) { n.height = Val::px(40); }), "main");
                     t.add("body", with(Node{}, [](Node& n) { n.flex_grow = 1; }), "main");
                     t.add("tall", with(Node{}, [](Node& n) { n.height = Val::px(300); n.min_height = Val::px(0); }), "main");
                 },
                 // Column: 40 + 300 + 2 gaps = 360 > 200: only tall shrinks (head's basis is 40, body's 0):
                 // tall shrinks by 160 scaled by 300/340 and head by 160·40/340; body stays 0.
                 {{"main", {100, 0, 500, 200}},
                  {"head", {100, 0, 500, 40 - 160.0f * 40 / 340}},
                  {"body", {100, 40 - 160.0f * 40 / 340 + 10, 500, 0}},
                  {"tall", {100, 40 - 160.0f * 40 / 340 + 20, 500, 300 - 160.0f * 300 / 340}}}});
    // Space-between shares the spare 600 - 300 = 300 px over two gaps, so b starts at 100 + 150 =
    // 250. In the reversed row the first child is at the right: its margin of 5 puts it at 400 - 5
    // - 100 = 295, and the next at 195. End alignment puts e1 at 400 - 100 = 300.
    c.push_back({"justify space-between, align centre, reversed row", {800, 600, 1},
                 [](Tree& t) {
                     t.add("root", with(Node{}, [](Node& n) { n.width = Val::px(800); n.flex_direction = FlexDirection::Column; }));
                     t.add("row", with(sized(600, 100), [](Node& n) {
                               n.justify_content = JustifyContent::SpaceBetween;
                               n.align_items = AlignItems::Center;
                           }), "root");
                     t.add("a", sized(100, 20), "row");
                     t.add("b", sized(100, 20), "row");
                     t.add("c", sized(100, 20), "row");
                     t.add("rev", with(sized(400, 10), [](Node& n) { n.flex_direction = FlexDirection::RowReverse; }), "root");
                     t.add("r1", with(sized(100, 10), [](Node& n) { n.margin.right = Val::px(5); }), "rev");
                     t.add("r2", sized(100, 10), "rev");
                     t.add("end", with(sized(400, 10), [](Node& n) { n.justify_content = JustifyContent::End; }), "root");
                     t.add("e1", sized(100, 10), "end");
                 },
                 {{"a", {0, 40, 100, 20}}, {"b", {250, 40, 100, 20}}, {"c", {500, 40, 100, 20}},
                  {"r1", {295, 100, 100, 10}}, {"r2", {195, 100, 100, 10}}, {"e1", {300, 110, 100, 10}}}});
    // The padding box is the root less its border: 396 by 296 at (2, 2). Insets count from there
    // and ignore padding, so tl is at 2 + 10 = 12 and 2 + 20 = 22, while flow starts inside the
    // padding at 12. The bottom inset of 10 % is 29.6, taken from the padding box's height.
    c.push_back({"absolute children against the padding box, out of the flow", {800, 600, 1},
                 [](Tree& t) {
                     t.add("root", with(sized(400, 300), [](Node& n) {
                               n.border = UiRect::all(Val::px(2));
                               n.padding = UiRect::all(Val::px(10));
                           }));
                     t.add("flow", sized(30, 30), "root");
                     t.add("tl", with(sized(50, 50), [](Node& n) {
                               n.position_type = PositionType::Absolute;
                               n.left = Val::px(10);
                               n.top = Val::px(20);
                           }), "root");
                     // No width is given: insets of 0 on both sides stretch the node over the full
                     // 396 px of the padding box.
                     t.add("track", with(Node{}, [](Node& n) {
                               n.position_type = PositionType::Absolute;
                               n.left = Val::px(0);
                               n.right = Val::px(0);
                               n.top = Val::px(8);
                               n.height = Val::px(8);
                           }), "root");
                     t.add("br", with(sized(30, 30), [](Node& n) {
                               n.position_type = PositionType::Absolute;
                               n.right = Val::px(10);
                               n.bottom = Val::percent(10);
                           }), "root");
                     // Comes after three absolute siblings yet lands at 12 + 30 = 42, right behind
                     // flow, which shows that they take no space in the row.
                     t.add("after", sized(30, 30), "root");
                 },
                 {{"flow", {12, 12, 30, 30}}, {"tl", {12, 22, 50, 50}}, {"track", {2, 10, 396, 8}},
                  {"br", {358, 2 + 296 - 29.6f - 30, 30, 30}}, {"after", {42, 12, 30, 30}}}});
    // The UI scale multiplies px values only: 10vh of 500 stays 50, while a height of 20 px
    // becomes 40 and a margin of 5 becomes 10. The inner width is half of the parent's content
    // box, (500 - 2 · 10) / 2 = 240, not half of its outer width.
    c.push_back({"percent and viewport units under UI scale 2", {1000, 500, 2},
                 [](Tree& t) {
                     t.add("root", with(Node{}, [](Node& n) {
                               n.width = Val::percent(100);
                               n.height = Val::percent(100);
                               n.align_items = AlignItems::Start;
                           }));
                     t.add("half", with(Node{}, [](Node& n) {
                               n.width = Val::percent(50);
                               n.height = Val::vh(10);
                               n.padding = UiRect::all(Val::px(5));
                           }), "root");
                     t.add("inner", with(Node{}, [](Node& n) { n.width = Val::percent(50); n.height = Val::px(10); }), "half");
                     t.add("vw", with(Node{}, [](Node& n) {
                               n.width = Val::vw(10);
                               n.height = Val::px(20);
                               n.margin.left = Val::px(5);
                           }), "root");
                 },
                 {{"root", {0, 0, 1000, 500}}, {"half", {0, 0, 500, 50}}, {"inner", {10, 10, 240, 20}},
                  {"vw", {510, 0, 100, 40}}}});
    // Equal growth would give 250 each, but capped stops at 100 and what it cannot take goes to
    // free, which gets 400. The minimum height lifts tall from 10 to 40. A missing height comes
    // from the width: 200 / 2 = 100 for ratio.
    c.push_back({"min, max and aspect ratio", {800, 600, 1},
                 [](Tree& t) {
                     t.add("root", with(Node{}, [](Node& n) {
                               n.flex_direction = FlexDirection::Column;
                               n.align_items = AlignItems::Start;
                           }));
                     t.add("row", with(Node{}, [](Node& n) { n.width = Val::px(500); n.height = Val::px(10); }), "root");
                     t.add("capped", with(Node{}, [](Node& n) { n.flex_grow = 1; n.max_width = Val::px(100); }), "row");
                     t.add("free", with(Node{}, [](Node& n) { n.flex_grow = 1; }), "row");
                     t.add("tall", with(Node{}, [](Node& n) { n.width = Val::px(10); n.height = Val::px(10); n.min_height = Val::px(40); }), "root");
                     t.add("ratio", with(Node{}, [](Node& n) { n.width = Val::px(200); n.aspect_ratio = 2.0f; }), "root");
                     // The maximum applies before the ratio: 50vw is 400, cut to 300, and the
                     // height is then 300 / 1.5 = 200. Using the uncut width would give about 267.
                     t.add("image", with(Node{}, [](Node& n) {
                               n.width = Val::vw(50);
                               n.max_width = Val::px(300);
                               n.aspect_ratio = 1.5f;
                           }), "root");
                 },
                 {{"capped", {0, 0, 100, 10}}, {"free", {100, 0, 400, 10}}, {"tall", {0, 10, 10, 40}},
                  {"ratio", {0, 50, 200, 100}}, {"image", {0, 150, 300, 200}}}});
    // Fixed tracks take 152 px and three gaps 30, so the fr track gets 500 - 182 = 318. The seven
    // cells after c0 fill two rows of four, each 20 high.
    c.push_back({"grid: px tracks with minmax(0, 1fr), gaps, display none skipped", {800, 600, 1},
                 [](Tree& t) {
                     t.add("root", with(Node{}, [](Node& n) {
                               n.display = Display::Grid;
                               n.width = Val::px(500);
                               n.column_gap = Val::px(10);
                               n.grid_template_columns = {GridTrack::px(52), GridTrack::px(44),
                                                          GridTrack::minmax(GridTrack::px_bound(0), GridTrack::fr_bound(1)),
                                                          GridTrack::px(56)};
                           }));
                     t.add("c0", Node{}, "root", fake_text("H12"));
                     // Placed between c0 and c1 so that it would push c1 into the third column if
                     // it still took a cell. c1 is expected in the second, at 52 + 10 = 62.
                     t.add("gone", with(Node{}, [](Node& n) { n.display = Display::None; }), "root", fake_text("x"));
                     for (int i = 1; i < 8; ++i) t.add(numbered("c", i), Node{}, "root", fake_text("ab"));
                 },
                 {{"root", {0, 0, 500, 40}}, {"c0", {0, 0, 52, 20}}, {"c1", {62, 0, 44, 20}},
                  {"c2", {116, 0, 318, 20}}, {"c3", {444, 0, 56, 20}}, {"c6", {116, 20, 318, 20}}}});
    // In narrow the fixed tracks and gaps need 182 px of 150, so the fr track is 0 wide but its
    // gaps remain: n3 starts at 116 + 0 + 10 = 126 and sticks out. n2 is still 20 high, since a
    // single word cannot break.
    c.push_back({"grid: the fr track is 0 when fixed tracks overflow; auto tracks fit content", {800, 600, 1},
                 [](Tree& t) {
                     t.add("root", with(Node{}, [](Node& n) { n.flex_direction = FlexDirection::Column; n.align_items = AlignItems::Start; }));
                     t.add("narrow", with(Node{}, [](Node& n) {
                               n.display = Display::Grid;
                               n.width = Val::px(150);
                               n.column_gap = Val::px(10);
                               n.grid_template_columns = {GridTrack::px(52), GridTrack::px(44),
                                                          GridTrack::minmax(GridTrack::px_bound(0), GridTrack::fr_bound(1)),
                                                          GridTrack::px(56)};
                           }), "root");
                     for (int i = 0; i < 4; ++i) t.add(numbered("n", i), Node{}, "narrow", fake_text("abc"));
                     // The auto track takes the 60 px of its text on one line. The other 140 px
                     // are split 1 to 3, giving 35 and 105, both wider than the single letters in
                     // them.
                     t.add("mixed", with(Node{}, [](Node& n) {
                               n.display = Display::Grid;
                               n.width = Val::px(200);
                               n.grid_template_columns = {GridTrack::auto_(), GridTrack::fr(1), GridTrack::fr(3)};
                           }), "root");
                     t.add("m0", Node{}, "mixed", fake_text("abc de"));
                     t.add("m1", Node{}, "mixed", fake_text("x"));
                     t.add("m2", Node{}, "mixed", fake_text("y"));
                 },
                 {{"narrow", {0, 0, 150, 20}}, {"n2", {116, 0, 0, 20}}, {"n3", {126, 0, 56, 20}},
                  {"m0", {0, 20, 60, 20}}, {"m1", {60, 20, 35, 20}}, {"m2", {95, 20, 105, 20}}}});
    // c follows a directly at 100, so the hidden node takes no width and its child does not bring
    // any back.
    c.push_back({"display none leaves layout with its subtree", {800, 600, 1},
                 [](Tree& t) {
                     t.add("root", sized(400, 50));
                     t.add("a", sized(100, 50), "root");
                     t.add("hidden", with(sized(100, 50), [](Node& n) { n.display = Display::None; }), "root");
                     t.add("inside", sized(10, 10), "hidden");
                     t.add("c", sized(100, 50), "root");
                 },
                 {{"a", {0, 0, 100, 50}}, {"c", {100, 0, 100, 50}}}});
    // The text wants 150 px beside a box that will not shrink, so in a 200 px row it is cut to 100
    // and becomes two lines, 40 high. The row must take its height from the text at that final
    // width; measured at 150 it would be 20.
    c.push_back({"text measures, wraps at the width it is given, and is centred in a button", {800, 600, 1},
                 [](Tree& t) {
                     t.add("root", with(Node{}, [](Node& n) { n.flex_direction = FlexDirection::Column; n.align_items = AlignItems::Start; }));
                     t.add("row", with(Node{}, [](Node& n) { n.width = Val::px(200); }), "root");
                     t.add("text", Node{}, "row", fake_text("hello world foo"));
                     t.add("box", with(sized(100, 10), [](Node& n) { n.flex_shrink = 0; }), "row");
                     // The borders leave 198 px, so the label starts at 1 + (198 - 50) / 2 = 75.
                     // The minimum height of 50 also counts for centring: 40 + (50 - 20) / 2 = 55.
                     t.add("button", with(Node{}, [](Node& n) {
                               n.width = Val::px(200);
                               n.min_height = Val::px(50);
                               n.border = UiRect::horizontal(Val::px(1));
                               n.justify_content = JustifyContent::Center;
                               n.align_items = AlignItems::Center;
                           }), "root");
                     t.add("label", Node{}, "button", fake_text("Login"));
                     t.add("fit", Node{}, "root", fake_text("shrink wrap"));
                 },
                 // At 100 px the text breaks into "hello" and "world foo".
                 {{"row", {0, 0, 200, 40}}, {"text", {0, 0, 100, 40}}, {"box", {100, 0, 100, 10}},
                  {"button", {0, 40, 200, 50}}, {"label", {75, 55, 50, 20}}, {"fit", {0, 90, 110, 20}}}});
    // Two boxes and a gap take 210 of 250 px; a third would need 320, so it starts a new line at
    // 20 + 5 = 25. The root has no height of its own and gets 20 + 5 + 20 = 45.
    c.push_back({"wrap breaks lines at the container width", {800, 600, 1},
                 [](Tree& t) {
                     t.add("root", with(Node{}, [](Node& n) {
                               n.width = Val::px(250);
                               n.flex_wrap = FlexWrap::Wrap;
                               n.column_gap = Val::px(10);
                               n.row_gap = Val::px(5);
                           }));
                     for (int i = 0; i < 3; ++i) t.add(numbered("w", i), sized(100, 20), "root");
                 },
                 {{"root", {0, 0, 250, 45}}, {"w1", {110, 0, 100, 20}}, {"w2", {0, 25, 100, 20}}}});
    // Insets of 0 at the right and bottom put corner at 800 - 100 and 600 - 50. The second root is
    // not placed after the first: it starts from the top left with its own margin of 3 and takes
    // the size of its child.
    c.push_back({"roots: absolute against the viewport, relative ones shrink-wrap at the top left", {800, 600, 1},
                 [](Tree& t) {
                     t.add("corner", with(sized(100, 50), [](Node& n) {
                               n.position_type = PositionType::Absolute;
                               n.right = Val::px(0);
                               n.bottom = Val::px(0);
                           }));
                     t.add("wrapped", with(Node{}, [](Node& n) { n.margin = UiRect::all(Val::px(3)); }));
                     t.add("child", sized(100, 20), "wrapped");
                 },
                 {{"corner", {700, 550, 100, 50}}, {"wrapped", {3, 3, 100, 20}}}});
    // If the negative padding or border counted, a would not start at 0 with the full height of
    // 50. A negative margin does count: b moves from 100 back to 80 and overlaps a.
    c.push_back({"negative padding, border and flex factors count as zero; negative margins pull", {800, 600, 1},
                 [](Tree& t) {
                     t.add("root", with(sized(300, 50), [](Node& n) { n.padding = UiRect::all(Val::px(-10)); }));
                     t.add("a", with(Node{}, [](Node& n) {
                               n.flex_grow = -1;
                               n.border = UiRect::all(Val::px(-3));
                               n.width = Val::px(100);
                           }), "root");
                     t.add("b", with(sized(100, 10), [](Node& n) { n.margin.left = Val::px(-20); }), "root");
                 },
                 {{"a", {0, 0, 100, 50}}, {"b", {80, 0, 100, 10}}}});
    // Header and rows are separate grids that share their track list, width and gap, so the fr
    // column comes out at 234 in both. The table's top is 1080 - 10 - 292 = 778.
    c.push_back({"a table: header and scrolled rows grids line up, hidden rows leave the grid", {1920, 1080, 1},
                 [](Tree& t) {
                     const std::vector<GridTrack> tracks{
                         GridTrack::px(52), GridTrack::px(44), GridTrack::px(100),
                         GridTrack::minmax(GridTrack::px_bound(0), GridTrack::fr_bound(1)),
                         GridTrack::px(56), GridTrack::px(62), GridTrack::px(90), GridTrack::px(60)};
                     t.add("table", with(Node{}, [](Node& n) {
                               n.position_type = PositionType::Absolute;
                               n.left = Val::px(0);
                               n.bottom = Val::px(10);
                               n.width = Val::percent(40);
                               n.height = Val::px(292);
                               n.flex_direction = FlexDirection::Column;
                           }));
                     t.add("header", with(Node{}, [&](Node& n) {
                               n.display = Display::Grid;
                               n.grid_template_columns = tracks;
                               n.width = Val::percent(100);
                               n.column_gap = Val::px(10);
                           }), "table");
                     for (int col = 0; col < 8; ++col) t.add(numbered("title", col), Node{}, "header", fake_text("Id"));
                     // With basis 0 and minimum height 0 this node takes what the header leaves,
                     // 292 - 20 = 272, whatever its content needs.
                     t.add("rows", with(Node{}, [&](Node& n) {
                               n.display = Display::Grid;
                               n.grid_template_columns = tracks;
                               n.width = Val::percent(100);
                               n.min_height = Val::px(0);
                               n.flex_grow = 1;
                               n.flex_basis = Val::px(0);
                               n.overflow = Overflow::scroll_y();
                               n.column_gap = Val::px(10);
                           }), "table");
                     for (int row = 0; row < 50; ++row)
                         for (int col = 0; col < 8; ++col) {
                             Node cell;
                             // Only 3 of the 50 rows remain. They keep their text height of 20
                             // instead of spreading over the 272 px, so row 2 is at 798 + 40 =
                             // 838.
                             if (row >= 3) cell.display = Display::None;
                             t.add(numbered("cell", row) + numbered("_", col), cell, "rows", fake_text("H12"));
                         }
                 },
                 // 40 % of 1920 = 768; the fixed tracks and gaps take 534, the name column 234.
                 {{"table", {0, 778, 768, 292}}, {"header", {0, 778, 768, 20}}, {"rows", {0, 798, 768, 272}},
                  {"title3", {226, 778, 234, 20}}, {"cell2_3", {226, 838, 234, 20}}, {"cell2_4", {470, 838, 56, 20}},
                  {"cell0_7", {708, 798, 60, 20}}}});
    // The edges lie at 33.33 and 66.67 and round to 33 and 67, which makes the middle box 34 wide.
    // Rounding each width by itself would give three times 33 and leave a pixel uncovered.
    c.push_back({"pixel rounding keeps edges adjacent", {800, 600, 1},
                 [](Tree& t) {
                     t.add("root", sized(100, 10));
                     for (int i = 0; i < 3; ++i)
                         t.add(numbered("t", i), with(Node{}, [](Node& n) { n.flex_grow = 1; }), "root");
                 },
                 {{"t0", {0, 0, 33, 10}}, {"t1", {33, 0, 34, 10}}, {"t2", {67, 0, 33, 10}}}});
    return c;
}

// Runs each case and compares exactly, without a tolerance, because both sides are whole pixels.
TEST(UiLayout, CasesMatchHandComputedRectangles) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        Tree t;
        c.build(t);
        t.compute(c.context);
        for (const Expect& e : c.expect) {
            SCOPED_TRACE(e.node);
            const Rect& g = t[e.node].global;
            // Rounds the edges and takes the size as their difference, since rounding the size
            // directly can be off by one. For y 238.4 and height 30 the edges are 238 and 268, so
            // the height stays 30.
            const Rect want{std::round(e.rect.x), std::round(e.rect.y),
                            std::round(e.rect.x + e.rect.width) - std::round(e.rect.x),
                            std::round(e.rect.y + e.rect.height) - std::round(e.rect.y)};
            EXPECT_EQ(g.x, want.x);
            EXPECT_EQ(g.y, want.y);
            EXPECT_EQ(g.width, want.width);
            EXPECT_EQ(g.height, want.height);
            EXPECT_TRUE(t[e.node].displayed);
        }
    }
}

TEST(UiLayout, DisplayNoneHidesTheSubtreeAndCanSwitchBack) {
    Tree t;
    t.add("root", sized(400, 50));
    t.add("hidden", with(sized(100, 50), [](Node& n) { n.display = Display::None; }), "root");
    t.add("inside", sized(10, 10), "hidden");
    t.add("c", sized(100, 50), "root");
    t.compute();
    // The child's own style is not None; its flag must follow from the hidden parent.
    EXPECT_FALSE(t["hidden"].displayed);
    EXPECT_FALSE(t["inside"].displayed);
    EXPECT_EQ(t["c"].global.x, 0);

    // Replaces the whole style but leaves the children attached, so the subtree returns without
    // being built again, and c moves from 0 to 100.
    t.tree.set_style(t.ids["hidden"], sized(100, 50));
    t.compute();
    EXPECT_TRUE(t["inside"].displayed);
    EXPECT_EQ(t["c"].global.x, 100);
}

TEST(UiLayout, ScrollPositionIsClampedToTheContent) {
    Tree t;
    t.add("list", with(sized(200, 100), [](Node& n) {
              n.flex_direction = FlexDirection::Column;
              n.overflow = Overflow::scroll_y();
              n.padding = UiRect::all(Val::px(5));
          }));
    // Without flex_shrink 0 the five rows would be squeezed into the box and there would be
    // nothing to scroll.
    for (int i = 0; i < 5; ++i)
        t.add(numbered("row", i), with(sized(50, 50), [](Node& n) { n.flex_shrink = 0; }), "list");
    const auto list = t.ids["list"];

    struct Step {
        float requested, clamped;
    };
    // Content 250 px in a 90 px inner box: the position stays within 0..160.
    for (Step s : {Step{1000, 160}, Step{40, 40}, Step{-5, 0}}) {
        SCOPED_TRACE(s.requested);
        // The request is stored as given; it is compute that clamps it, because the limit depends
        // on the content's size.
        t.tree.set_scroll(list, 0, s.requested);
        t.compute();
        EXPECT_EQ(t["list"].scroll_y, s.clamped);
        // Scrolling moves the children up from the padding edge: at 160 the first row is at 5 -
        // 160 = -155.
        EXPECT_EQ(t["row0"].global.y, 5 - s.clamped);
        // An assertion that stops the test, because the next lines dereference the clip.
        ASSERT_TRUE(t["row0"].clip);
        // The clip is the box inside the padding, 5 to 95, and stays put while the rows move under
        // it.
        EXPECT_EQ(t["row0"].clip->y, 5);
        EXPECT_EQ(t["row0"].clip->height, 90);
        EXPECT_LT(t["row0"].clip->x, -1e6f) << "the horizontal axis stays visible";
    }

    // A list shorter than its box cannot scroll.
    Tree shortlist;
    // The 50 px of content fit into 100, so the largest allowed position is 0 and the request for
    // 30 is dropped.
    shortlist.add("list", with(sized(200, 100), [](Node& n) { n.overflow = Overflow::scroll_y(); }));
    shortlist.add("row", sized(50, 50), "list");
    shortlist.tree.set_scroll(shortlist.ids["list"], 0, 30);
    shortlist.compute();
    EXPECT_EQ(shortlist["list"].scroll_y, 0);
}

// One radius is far too large and is cut to half the height. The other is 15 · 2 = 30, below half
// of the scaled height of 80, and must pass unchanged. Clamping therefore has to compare scaled
// radii with scaled sizes.
TEST(UiLayout, CornerRadiiAreClampedToHalfTheShorterSide) {
    Tree t;
    t.add("pill", with(sized(100, 24), [](Node& n) { n.border_radius = BorderRadius::max(); }));
    t.add("button", with(sized(100, 40), [](Node& n) { n.border_radius = BorderRadius::all(Val::px(15)); }));
    t.compute({800, 600, 2});
    EXPECT_EQ(t["pill"].radius, (Corners{24, 24, 24, 24}));  // 200 × 48 under scale 2
    EXPECT_EQ(t["button"].radius, (Corners{30, 30, 30, 30}));
}

// Checks the caching through last_work, on a tree of 1 root, 20 rows and 100 cells. Each cell is
// 40 wide with a gap of 4, so cells start 44 px apart.
TEST(UiLayout, RelayoutAfterOneTextChangeRecomputesOnlyItsPath) {
    Tree t;
    t.add("root", with(Node{}, [](Node& n) { n.width = Val::px(800); n.flex_direction = FlexDirection::Column; }));
    for (int r = 0; r < 20; ++r) {
        const std::string row = numbered("row", r);
        t.add(row, with(Node{}, [](Node& n) { n.column_gap = Val::px(4); }), "root");
        for (int c = 0; c < 5; ++c) t.add(row + numbered("_", c), Node{}, row, fake_text("cell"));
    }
    t.compute();
    EXPECT_EQ(t["row7_4"].global, (Rect{4 * 44, 7 * 20, 40, 20}));

    t.compute();
    EXPECT_EQ(t.tree.last_work(), 0u) << "an unchanged tree reuses every result";

    // The new text is 13 characters, 130 px instead of 40, so later cells in that row move by 90.
    // The row still fits on one line and keeps its height of 20, so the rows below stay where they
    // were.
    t.tree.set_measure(t.ids["row7_1"], fake_text("a longer cell"));
    t.compute();
    EXPECT_EQ(t["row7_4"].global, (Rect{4 * 44 + 90, 7 * 20, 40, 20}));
    EXPECT_EQ(t["row8_4"].global, (Rect{4 * 44, 8 * 20, 40, 20}));
    // The bound is the number of rows, so work on every row would already fail the test.
    EXPECT_LT(t.tree.last_work(), 20u) << "the other rows and cells are reused";
}

}  // namespace
}  // namespace engine::ui
