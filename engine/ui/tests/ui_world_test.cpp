// UI nodes in a world without a window system: a simulated window entity, injected mouse buttons.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine/app/testing.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/input/input.hpp"
#include "engine/render/transform.hpp"
#include "engine/ui/plugin.hpp"
#include "engine/ui/ui.hpp"
#include "engine/window/window.hpp"

namespace engine::ui {
namespace {

// ADD_FAILURE is used because the ASSERT macros need a function that returns void. After a load
// error std::get throws, so the test fails with the message already reported.
text::Font roboto() {
    std::ifstream in("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf", std::ios::binary);
    auto loaded = text::Font::load({std::istreambuf_iterator<char>(in), {}});
    if (auto* e = std::get_if<text::FontError>(&loaded)) ADD_FAILURE() << e->message;
    return std::move(std::get<text::Font>(loaded));
}

// A world with an 800 x 600 primary window and mouse buttons but no app schedule. Tests build a
// tree, call frame() once to get a first layout, and then move, press and release; input reaches
// the nodes when a frame runs.
struct UiWorld : ::testing::Test {
    World world;
    engine::testing::SystemRunner layout{update_ui_layout};
    Entity window;

    UiWorld() {
        window::Window w;
        w.resolution.physical_width = 800;
        w.resolution.physical_height = 600;
        window = world.spawn(w, window::PrimaryWindow{});
        world.insert_resource(input::ButtonInput<input::MouseButton>{});
    }
    // One frame: picking on the last layout (pre-update), then layout (post-update).
    void frame() {
        // Picking comes first, so a node that was added or moved can be hit from the following
        // frame on. This is why tests run a frame after building their tree and before moving the
        // cursor.
        ui_picking(world);
        layout.run(world);
        // Drops the press and release edges once picking has seen them; otherwise the next frame
        // would take them for new ones.
        world.resource_mut<input::ButtonInput<input::MouseButton>>().clear();
    }
    void move_to(float x, float y) {
        world.get_mut<window::Window>(window)->physical_cursor_position = glm::vec2{x, y};
        frame();
    }
    // Takes two frames, one for the press and one for the release. The click event comes out of
    // the second.
    void click(input::MouseButton button = input::MouseButton::Left) {
        world.resource_mut<input::ButtonInput<input::MouseButton>>().press(button);
        frame();
        world.resource_mut<input::ButtonInput<input::MouseButton>>().release(button);
        frame();
    }
    // The node must have been through a layout, as the pointer is dereferenced without a check.
    // Tests that compare sizes across frames copy the rect first.
    const ComputedNode& computed(Entity e) { return *world.get<ComputedNode>(e); }
    Entity child(Entity parent, Node node) {
        Entity e = world.spawn(std::move(node));
        world.add_child(parent, e);
        return e;
    }
};

Node sized(Val w, Val h) {
    Node n;
    n.width = w;
    n.height = h;
    return n;
}

Node centred_root() {
    Node n = sized(Val::percent(100), Val::percent(100));
    n.justify_content = JustifyContent::Center;
    n.align_items = AlignItems::Center;
    return n;
}

TEST_F(UiWorld, LayoutWritesComputedNodesInPhysicalPixelsUnderUiScale) {
    const Entity root = world.spawn(centred_root());
    Node button = sized(Val::vw(25), Val::px(50));
    button.border = UiRect::horizontal(Val::px(1));
    button.border_radius = BorderRadius::all(Val::px(15));
    const Entity b = child(root, button);
    frame();
    EXPECT_EQ(computed(root).rect, (Rect{0, 0, 800, 600}));
    // 25 vw of 800 is 200 px, and centring gives x = (800 - 200) / 2 = 300 and y = (600 - 50) / 2
    // = 275.
    EXPECT_EQ(computed(b).rect, (Rect{300, 275, 200, 50}));
    // The edges are listed left, right, top, bottom, so a horizontal border fills the first two.
    EXPECT_EQ(computed(b).border, (Edges{1, 1, 0, 0}));

    world.insert_resource(UiScale{2});
    frame();
    // The height becomes 100, which moves y to (600 - 100) / 2 = 250. The radius doubles too, from
    // 15 to 30.
    EXPECT_EQ(computed(b).rect, (Rect{300, 250, 200, 100})) << "vw stays, px doubles";
    EXPECT_EQ(computed(b).radius, (Corners{30, 30, 30, 30}));

    // A window scale factor multiplies like the UI scale (layout is in physical pixels).
    world.insert_resource(UiScale{1});
    world.get_mut<window::Window>(window)->resolution.scale_factor = 1.5f;
    frame();
    // The UI scale is back at 1, so the window's factor acts alone: 50 * 1.5 = 75.
    EXPECT_EQ(computed(b).rect.height, 75);

    // Removing the Node takes the button out of layout; despawning the root takes the rest.
    world.remove<Node>(b);
    // The computed component is taken away by the layout, not by the removal itself, so a frame
    // has to run before the check.
    frame();
    EXPECT_FALSE(world.has<ComputedNode>(b));
    EXPECT_TRUE(world.get<ComputedNode>(root)->displayed);
    world.despawn(root);
    frame();
    EXPECT_TRUE(world.resource<UiTree>().draw_order.empty());
}

TEST_F(UiWorld, TextIsMeasuredAndRelaidOutInTheFrameItChanges) {
    world.init_resource<text::TextEngine>();
    auto& fonts = world.init_resource<Assets<text::Font>>();
    const Handle<text::Font> font = fonts.add(roboto());
    const Entity root = world.spawn(centred_root());
    // The fixed width sets the limit at which text wraps, while the automatic height with a
    // minimum of 50 px lets the button grow with its lines.
    Node button = sized(Val::px(200), Val::auto_());
    button.min_height = Val::px(50);
    button.justify_content = JustifyContent::Center;
    button.align_items = AlignItems::Center;
    const Entity b = child(root, button);
    const Entity label = child(b, Node{});
    world.insert(label, Text{"Login"}, TextFont{font, 20});
    frame();
    const Rect short_rect = computed(label).rect;
    EXPECT_GT(short_rect.width, 30);
    EXPECT_LT(short_rect.width, 80);
    EXPECT_GT(short_rect.height, 20);
    // The button starts at x = 300 and is 200 px wide. The centred label is snapped to a whole
    // pixel, hence the rounding in the expectation.
    EXPECT_EQ(short_rect.x, std::round(300 + (200 - short_rect.width) / 2));

    world.get_mut<Text>(label)->value = "Login with a much longer caption than fits on two lines";
    frame();
    const Rect wrapped = computed(label).rect;
    EXPECT_LE(wrapped.width, 200);
    // At least three lines of the first label's height, less one pixel for rounding.
    EXPECT_GE(wrapped.height, 3 * short_rect.height - 1) << "wraps at the button's width";
    EXPECT_GT(computed(b).rect.height, 50) << "the button grows around its text";

    // The string stays the same here, so the new size must show that a change of the font
    // component alone leads to a new measurement.
    world.insert(label, TextFont{font, 40});
    frame();
    EXPECT_GT(computed(label).rect.height, wrapped.height);
}

TEST_F(UiWorld, TextWaitsForItsFont) {
    world.init_resource<text::TextEngine>();
    world.init_resource<Assets<text::Font>>();
    // The handle is valid before a font stands behind it. Until then the text measures 0 wide;
    // once the font is inserted under the same id, the next frame measures it with no change to
    // the label.
    auto reserved = world.resource_mut<Assets<text::Font>>().reserve_handle();
    const Entity label = world.spawn(Node{}, Text{"Hello"}, TextFont{reserved, 20});
    frame();
    EXPECT_EQ(computed(label).rect.width, 0);
    world.resource_mut<Assets<text::Font>>().insert(reserved.id(), roboto());
    frame();
    EXPECT_GT(computed(label).rect.width, 20);
}

// One observed event: its name, the node whose observer ran and the node that was hit first. The
// two entities differ when the event has bubbled up from a descendant. Equality lets whole logs be
// compared.
struct Seen {
    std::string what;
    Entity target, original;
    bool operator==(const Seen&) const = default;
};
struct Log {
    std::vector<Seen> seen;
};

// Logs the pointer events of type E that reach one entity, including those bubbling up from its
// children. The label is copied into a string that the observer owns. The Log resource must exist
// before an event arrives.
template <class E>
void record(World& world, Entity e, const char* what) {
    std::string name = what;
    world.observe(e, [name](On<Pointer<E>> ev, ResMut<Log> log) {
        log.get_mut().seen.push_back({name, ev.target(), ev.original_target()});
    });
}

TEST_F(UiWorld, PointerEventsReachTheTopmostNodeAndPropagateWithTheOriginalTarget) {
    world.init_resource<Log>();
    const Entity root = world.spawn(centred_root());
    const Entity button = child(root, sized(Val::px(200), Val::px(50)));
    const Entity label = child(button, sized(Val::px(100), Val::px(20)));
    for (Entity e : {root, button, label}) {
        record<Over>(world, e, "over");
        record<Out>(world, e, "out");
        record<Click>(world, e, "click");
    }
    frame();
    // This reference is used across all the frames below, so the log is cleared in place and the
    // resource is not inserted again.
    auto& log = world.resource_mut<Log>().seen;

    move_to(450, 300);  // on the button, beside the label (at the button's top-left)
    EXPECT_EQ(log, (std::vector<Seen>{{"over", button, button}, {"over", root, button}}));
    log.clear();
    // The button covers x 300..500 and y 275..325, the label x 300..400 and y 275..295. The first
    // point has y = 300 and misses the label, while (350, 285) is inside it.
    move_to(350, 285);  // onto the label
    EXPECT_EQ(log, (std::vector<Seen>{{"out", button, button},
                                      {"out", root, button},
                                      {"over", label, label},
                                      {"over", button, label},
                                      {"over", root, label}}))
        << "Out to the old hit before Over to the new one; both bubble";
    log.clear();
    click(input::MouseButton::Right);
    EXPECT_EQ(log, (std::vector<Seen>{{"click", label, label}, {"click", button, label}, {"click", root, label}}));

    // A non-pickable label leaves its clicks to the button.
    world.insert(label, Pickable::ignore());
    // The cursor rests, but the hit under it changes from the label to the button. This frame
    // takes up that change, and the log is cleared after it so that the resulting hover events do
    // not mix with the click.
    frame();
    log.clear();
    click();
    ASSERT_FALSE(log.empty());
    // The click bubbles from the button to the root, so the last entry has the root as its target
    // and the button as its original target.
    EXPECT_EQ(log.back(), (Seen{"click", root, button}));
}

TEST_F(UiWorld, PressAndReleaseOnDifferentNodesIsNoClickAndDragsFollowThePressedNode) {
    world.init_resource<Log>();
    // The root lays its children out in a row: a covers x 0..100 and b x 100..200.
    const Entity root = world.spawn(sized(Val::px(800), Val::px(600)));
    const Entity a = child(root, sized(Val::px(100), Val::px(100)));
    const Entity b = child(root, sized(Val::px(100), Val::px(100)));
    for (Entity e : {a, b}) {
        record<Click>(world, e, "click");
        record<DragStart>(world, e, "dragstart");
        record<DragEnd>(world, e, "dragend");
    }
    std::vector<float> drags;
    world.observe(a, [&drags](On<Pointer<Drag>> ev) {
        if (ev.target() == ev.original_target()) drags.push_back(ev->event.delta.x);
    });
    frame();
    move_to(50, 50);
    world.resource_mut<input::ButtonInput<input::MouseButton>>().press(input::MouseButton::Left);
    frame();
    // The first step gives 150 - 50 = 100 and the next 400 - 150 = 250. Both go to a, which was
    // under the cursor at the press.
    move_to(150, 50);  // onto b
    move_to(400, 50);  // beyond both
    world.resource_mut<input::ButtonInput<input::MouseButton>>().release(input::MouseButton::Left);
    // The cursor stays where it was, so this frame sees the release without movement and ends the
    // drag without adding a third delta.
    move_to(400, 50);
    const auto& log = world.resource<Log>().seen;
    EXPECT_EQ(log, (std::vector<Seen>{{"dragstart", a, a}, {"dragend", a, a}}));
    EXPECT_EQ(drags, (std::vector<float>{100, 250}));
}

TEST_F(UiWorld, HoveredHoldsOverTheNodeOrADescendant) {
    const Entity root = world.spawn(sized(Val::px(800), Val::px(600)));
    Node list = sized(Val::px(200), Val::px(200));
    list.flex_direction = FlexDirection::Column;
    const Entity rows = child(root, list);
    // The flag is a component that the test puts on the list, and picking keeps it up to date.
    world.insert(rows, Hovered{});
    // The row fills y 0..20 of a 200 px square list, so (10, 100) is on the list below the row and
    // (300, 100) is beside both.
    const Entity row = child(rows, sized(Val::px(200), Val::px(20)));
    frame();
    move_to(10, 10);
    EXPECT_TRUE(world.get<Hovered>(rows)->value) << "over a row";
    move_to(10, 100);
    EXPECT_TRUE(world.get<Hovered>(rows)->value) << "over the list itself";
    move_to(300, 100);
    EXPECT_FALSE(world.get<Hovered>(rows)->value);
    (void)row;
}

TEST_F(UiWorld, HiddenParentsWithVisibleChildrenAndScrolledLists) {
    world.init_resource<Log>();
    const Entity root = world.spawn(sized(Val::px(800), Val::px(600)));
    Node panel_style = sized(Val::px(300), Val::px(100));
    const Entity panel = child(root, panel_style);
    world.insert(panel, render::Visibility::Hidden);
    const Entity refit = child(panel, sized(Val::px(50), Val::px(50)));
    world.insert(refit, render::Visibility::Visible);
    // The two children stand side by side, x 0..50 and x 50..100, so the second click at x = 60
    // falls on this one.
    const Entity hidden_child = child(panel, sized(Val::px(50), Val::px(50)));
    for (Entity e : {root, refit, hidden_child}) record<Click>(world, e, "click");
    frame();
    move_to(10, 10);
    click();
    move_to(60, 10);
    click();
    const auto& log = world.resource<Log>().seen;
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], (Seen{"click", refit, refit}));
    // The first click also bubbles to the root, but with refit as its original target. Demanding
    // the root in both places proves that the last entry comes from the second click.
    EXPECT_EQ(log.back(), (Seen{"click", root, root})) << "the hidden child is not hit; the root under it is";
}

TEST_F(UiWorld, ScrollPositionIsClampedAndWrittenBack) {
    Node list = sized(Val::px(200), Val::px(100));
    list.flex_direction = FlexDirection::Column;
    list.overflow = Overflow::scroll_y();
    const Entity rows = world.spawn(list, ScrollPosition{0, 1000});
    for (int i = 0; i < 10; ++i) {
        Node row = sized(Val::px(200), Val::px(30));
        // With shrinking, the rows would be squeezed into the 100 px list and there would be
        // nothing to scroll.
        row.flex_shrink = 0;
        child(rows, row);
    }
    frame();
    // Ten rows of 30 px make 300 px of content in a 100 px list, so the offset can be 200 at most.
    // The component receives the clamped number, and the first row moves up by as much.
    EXPECT_EQ(world.get<ScrollPosition>(rows)->y, 200);
    EXPECT_EQ(computed(world.children(rows)[0]).rect.y, -200);
}

struct Changes {
    std::vector<ValueChange<bool>> seen;
};

TEST_F(UiWorld, CheckBoxAsksForTheOppositeStateAndDoesNotToggleItself) {
    world.init_resource<Changes>();
    const Entity root = world.spawn(sized(Val::px(800), Val::px(600)));
    const Entity box = child(root, sized(Val::px(20), Val::px(20)));
    world.insert(box, Checkbox{});
    // The pointer lands on this child, so the box gets its click by bubbling.
    const Entity mark = child(box, sized(Val::px(10), Val::px(10)));
    world.observe(box, [](On<ValueChange<bool>> ev, ResMut<Changes> c) { c.get_mut().seen.push_back(ev.event()); });
    // A propagating event would add a second entry and break the count below.
    world.observe(root, [](On<ValueChange<bool>>, ResMut<Changes> c) {
        c.get_mut().seen.push_back({Entity::null(), false});  // must not arrive: the event does not propagate
    });
    frame();
    move_to(5, 5);  // on the mark inside the box
    click();
    ASSERT_EQ(world.resource<Changes>().seen.size(), 1u);
    EXPECT_EQ(world.resource<Changes>().seen[0].source, box);
    EXPECT_TRUE(world.resource<Changes>().seen[0].value);
    EXPECT_FALSE(world.has<Checked>(box)) << "the owner decides";

    // The test plays the owner here and accepts the change. The next click then asks for false.
    world.insert(box, Checked{});
    click();
    ASSERT_EQ(world.resource<Changes>().seen.size(), 2u);
    EXPECT_FALSE(world.resource<Changes>().seen[1].value);

    world.insert(box, InteractionDisabled{});
    click();
    EXPECT_EQ(world.resource<Changes>().seen.size(), 2u) << "a disabled box emits nothing";
    (void)mark;
}

TEST_F(UiWorld, ADespawnedHitIsForgotten) {
    world.init_resource<Log>();
    const Entity root = world.spawn(sized(Val::px(800), Val::px(600)));
    const Entity button = child(root, sized(Val::px(100), Val::px(100)));
    record<Click>(world, root, "click");
    frame();
    move_to(10, 10);
    world.resource_mut<input::ButtonInput<input::MouseButton>>().press(input::MouseButton::Left);
    frame();
    world.despawn(button);
    world.resource_mut<input::ButtonInput<input::MouseButton>>().release(input::MouseButton::Left);
    // This frame still picks on the layout made before the despawn, and its own layout then drops
    // the button. The second frame picks on the new layout, where the root lies under the cursor.
    frame();
    frame();
    EXPECT_TRUE(world.resource<Log>().seen.empty()) << "the pressed button is gone: no click on the root";
    // A fresh press and release on the root does click, so nothing of the lost press is left over.
    click();
    EXPECT_EQ(world.resource<Log>().seen, (std::vector<Seen>{{"click", root, root}}));
}

}  // namespace
}  // namespace engine::ui

namespace engine::ui {
namespace {

struct Clicks {
    int count = 0;
};

// The plugin in a headless app: a node spawned in Update is laid out in that frame's PostUpdate and
// picked from the next frame's PreUpdate on.
TEST(UiPluginTest, PicksOnThePreviousFramesLayout) {
    App app = engine::testing::headless_app();
    app.add_plugins(UiPlugin{});
    app.init_resource<Clicks>();
    // The test stands in for the input source: it inserts the buttons itself and clears their
    // edges between updates by hand.
    app.insert_resource(input::ButtonInput<input::MouseButton>{});
    window::Window w;
    w.resolution.physical_width = 400;
    w.resolution.physical_height = 300;
    w.physical_cursor_position = glm::vec2{50, 50};
    app.world().spawn(w, window::PrimaryWindow{});
    app.add_systems(Update, [](Commands commands, Local<bool> spawned) {
        // The Local keeps its value between runs, so the system spawns a single node although it
        // runs in each update.
        if (*spawned) return;
        *spawned = true;
        Node n;
        n.width = Val::px(100);
        n.height = Val::px(100);
        commands.spawn(n).observe([](On<Pointer<Click>>, ResMut<Clicks> c) { ++c.get_mut().count; });
    });
    // The cursor at (50, 50) is inside the 100 x 100 node from the start, so timing alone decides
    // whether a click is counted.
    auto& buttons = app.world().resource_mut<input::ButtonInput<input::MouseButton>>();
    buttons.press(input::MouseButton::Left);
    app.update();  // spawned and laid out, but picking ran before it existed
    buttons.clear();
    buttons.release(input::MouseButton::Left);
    // Picking now finds the node, but the press of the first update had no node under it, so the
    // release makes no click.
    app.update();
    EXPECT_EQ(app.world().resource<Clicks>().count, 0) << "pressed before the node existed";
    buttons.clear();
    buttons.press(input::MouseButton::Left);
    app.update();
    buttons.clear();
    buttons.release(input::MouseButton::Left);
    // The press and the release of these two updates both fall on the node, which gives the one
    // click.
    app.update();
    EXPECT_EQ(app.world().resource<Clicks>().count, 1);
}

}  // namespace
}  // namespace engine::ui

#include "engine/render/plugin.hpp"

namespace engine::ui {
namespace {

// With the headless render data, the UI is drawn as a pass right after the UI camera and before the
// HDR camera above it.
TEST(UiPluginTest, DrawsAsAPassOfTheUiCamera) {
    App app = engine::testing::headless_app();
    window::Window w;
    w.resolution.physical_width = 400;
    w.resolution.physical_height = 300;
    app.add_plugins(render::HeadlessPlugins{w}, UiPlugin{});
    auto camera = [&](int order, bool hdr) {
        render::Camera c;
        c.order = order;
        c.hdr = hdr;
        return app.world().spawn(c, render::GlobalTransform{}, render::Camera2d{});
    };
    // The cameras are spawned as 3, 2, 0, so the ascending order checked below has to come from
    // sorting and not from creation.
    camera(3, true);
    const Entity ui_camera = camera(2, false);
    // Marks the camera that the UI is drawn after, since the node names none itself.
    app.world().insert(ui_camera, IsDefaultUiCamera{});
    camera(0, false);
    Node n;
    n.width = Val::px(100);
    n.height = Val::px(50);
    n.border_radius = BorderRadius::all(Val::px(10));
    app.world().spawn(n, BackgroundColor{{1, 0, 0, 1}});
    app.update();
    render::prepare_render_frame(app.world());

    const auto& frame = app.world().resource<render::RenderFrame>();
    // Three cameras and the UI pass, which has an entry of its own.
    ASSERT_EQ(frame.prepared.cameras.size(), 4u);
    const auto& cams = frame.input.cameras;
    // A prepared entry refers to its input camera by index. The UI pass shares the index of the UI
    // camera, so order 2 shows up twice.
    auto order_of = [&](std::size_t prepared) { return cams[frame.prepared.cameras[prepared].camera_index].camera.order; };
    EXPECT_EQ(order_of(0), 0);
    EXPECT_EQ(order_of(1), 2);
    EXPECT_EQ(order_of(2), 2) << "the UI pass follows its camera";
    EXPECT_EQ(order_of(3), 3);
    const auto& pass = frame.prepared.cameras[2];
    // Clearing the target here would wipe out what the UI camera has just drawn.
    EXPECT_FALSE(pass.target_clear);
    EXPECT_FALSE(pass.hdr);
    ASSERT_EQ(pass.batch_count, 1u);
    // A rounded rectangle as a triangle fan: every vertex inside the node's box.
    const auto& batch = frame.prepared.batches[pass.first_batch];
    // More than 30 indices means more than ten triangles, whereas a plain rectangle needs two. The
    // rounded corners must therefore be in the geometry.
    EXPECT_GT(batch.index_count, 30u);
    // Goes through the indices of this batch and not the whole vertex list, which may hold
    // vertices of other batches.
    for (std::uint32_t i = batch.first_index; i < batch.first_index + batch.index_count; ++i) {
        const glm::vec3 p = frame.prepared.vertices[frame.prepared.indices[i]].position;
        EXPECT_TRUE(p.x >= 0 && p.x <= 100 && p.y >= 0 && p.y <= 50) << p.x << "," << p.y;
    }
}

}  // namespace
}  // namespace engine::ui
