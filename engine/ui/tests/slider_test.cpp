// The slider widget: its parts, dragging and the redraw of its value.
#include <gtest/gtest.h>

#include <vector>

#include "engine/app/testing.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/ui/slider.hpp"

using namespace engine;
using namespace engine::ui;

namespace {

SliderLook look() {
    return {render::LinearRgba{0.2F, 0.2F, 0.2F, 1.0F}, render::LinearRgba{1.0F, 1.0F, 1.0F, 1.0F},
            render::RenderLayers::layer(2)};
}

// Runs `f(ChildBuilder&)` under a fresh parent and applies the commands.
template <class F>
Entity under_parent(World& w, F&& f) {
    // Spawning through Commands only queues the work. The parent and its children can be read from
    // the world once apply has run, which is before this returns.
    engine::detail::CommandQueue queue;
    Commands commands(w, queue);
    auto parent = commands.spawn(Node{});
    parent.with_children([&](ChildBuilder& b) { f(b); });
    queue.apply(w);
    return parent.id();
}


// Gives each test a headless app with one slider at 0.25. Tests trigger pointer events on its
// entities directly, read the stored value at once and call app.update() before they look at the
// redrawn parts.
struct SliderTest : ::testing::Test {
    App app = engine::testing::headless_app();
    Entity root;
    struct Changes {
        std::vector<SliderValueChange> seen;
    };
    struct Marker {};
    void SetUp() override {
        app.add_plugins(SliderPlugin{});
        app.insert_resource(Changes{});
        spawn(0.25F);
    }
    void spawn(float value) {
        under_parent(app.world(), [&](ChildBuilder& b) {
            auto s = spawn_slider(b, look(), value, 0.05F, Val::px(400), Marker{});
            // Collects the slider's change events in order, so a test can check both their number
            // and their final flag.
            s.observe([](On<SliderValueChange> ev, ResMut<Changes> c) {
                c.get_mut().seen.push_back(ev.event());
            });
            root = s.id();
        });
        // The layout's results: a 400 px root with its 24 px knob.
        auto& w = app.world();
        // A drag is measured against the root's width less the knob's: 400 - 24 = 376 px of travel
        // from 0 to 1.
        w.insert(root, ComputedNode{{0, 0, 400, 24}});
        w.insert(knob(), ComputedNode{{0, 0, 24, 24}});
    }
    // Parts are found by their place among the children: 0 track, 1 fill, 2 knob, 3 rest.
    // Despawning one moves the later ones down.
    Entity part(std::size_t i) { return app.world().children(root)[i]; }
    Entity knob() { return part(2); }
    float grow(std::size_t i) { return app.world().get<Node>(part(i))->flex_grow; }
    float value() { return app.world().get<SliderValue>(root)->value; }
    std::vector<SliderValueChange>& seen() { return app.world().resource_mut<Changes>().seen; }
};

TEST_F(SliderTest, PartsInOrderWithFillAndRestInTheValuesRatio) {
    ASSERT_EQ(app.world().children(root).size(), 4u);
    EXPECT_EQ(app.world().get<Node>(part(0))->position_type, PositionType::Absolute);
    EXPECT_TRUE(app.world().has<SliderThumb>(knob()));
    EXPECT_FLOAT_EQ(grow(1), 0.25F);
    EXPECT_FLOAT_EQ(grow(3), 0.75F);
    EXPECT_EQ(app.world().get<SliderParts>(root)->fill, part(1));
    EXPECT_EQ(app.world().get<SliderPrecision>(root)->decimals, 3);
    EXPECT_EQ(app.world().get<Name>(root)->value, "Slider");
}

TEST_F(SliderTest, DraggingReportsNotFinalChangesAndTheReleaseAFinalOne) {
    auto& w = app.world();
    w.trigger(knob(), Pointer<DragStart>{});
    w.trigger(knob(), Pointer<Drag>{.event = Drag{{94, 0}}});  // 94 of 376 px: +0.25
    EXPECT_FLOAT_EQ(value(), 0.5F);
    // 0.5 + 1 / 376 is about 0.50266, which becomes 0.503.
    w.trigger(knob(), Pointer<Drag>{.event = Drag{{1, 0}}});
    EXPECT_FLOAT_EQ(value(), 0.503F) << "rounded to three decimals";
    // The end of the drag moves nothing; it reports the current value once more, this time as
    // final.
    w.trigger(knob(), Pointer<DragEnd>{});
    ASSERT_EQ(seen().size(), 3u);
    EXPECT_FALSE(seen()[0].is_final);
    EXPECT_FALSE(seen()[1].is_final);
    EXPECT_TRUE(seen()[2].is_final);
    EXPECT_FLOAT_EQ(seen()[2].value, 0.503F);
    // The events change the value, while the flex factors follow in the update.
    app.update();
    EXPECT_FLOAT_EQ(grow(1), 0.503F);
    EXPECT_FLOAT_EQ(grow(3), 1.0F - 0.503F);
}

TEST_F(SliderTest, DraggingPastTheEndsGivesExactlyZeroOrOne) {
    auto& w = app.world();
    w.trigger(root, Pointer<DragStart>{});
    w.trigger(root, Pointer<Drag>{.event = Drag{{5000, 0}}});
    EXPECT_EQ(value(), 1.0F);
    // The way back is longer than the way out, so the value ends below 0 before clamping even if
    // the overshoot of the first drag is counted. The exact comparisons demand that no rounding
    // error is left at the ends.
    w.trigger(root, Pointer<Drag>{.event = Drag{{-9000, 0}}});
    EXPECT_EQ(value(), 0.0F);
}

TEST_F(SliderTest, OutOfRangeValuesShowClampedButStay) {
    app.world().get_mut<SliderValue>(root)->value = 1.7F;
    app.update();
    EXPECT_EQ(grow(1), 1.0F);
    EXPECT_EQ(grow(3), 0.0F);
    // Clamping is for display: the fill grows to 1 and the rest to 0, while the component keeps
    // the number it was given.
    EXPECT_EQ(value(), 1.7F);
    app.world().get_mut<SliderValue>(root)->value = -0.2F;
    app.update();
    EXPECT_EQ(grow(1), 0.0F);
}

TEST_F(SliderTest, AMissingPartIsSkipped) {
    // The fill is gone when the redraw runs, so the redraw has to pass over it and still set the
    // rest to 1 - 0.6 = 0.4.
    app.world().despawn(part(1));
    app.world().get_mut<SliderValue>(root)->value = 0.6F;
    app.update();
    EXPECT_FLOAT_EQ(grow(2), 0.4F);  // the rest, now third of the children
}

TEST_F(SliderTest, PartsTakeTheLooksColoursAndLayers) {
    auto& w = app.world();
    EXPECT_EQ(w.get<BackgroundColor>(part(0))->color, look().track);
    EXPECT_EQ(w.get<BackgroundColor>(part(1))->color, look().fill);
    EXPECT_EQ(w.get<BackgroundColor>(knob())->color, look().fill);
    // The rest takes up space beside the knob and has no colour of its own.
    EXPECT_FALSE(w.has<BackgroundColor>(part(3)));
    for (Entity e : {root, part(0), part(1), part(2), part(3)}) EXPECT_EQ(*w.get<render::RenderLayers>(e), look().layers);
}

TEST(SliderValues, DraggedValuesAreClampedAndRounded) {
    // In the third case 0.50266 falls back to 0.5 at one decimal, so a small move can leave the
    // value unchanged. In the fourth 0.9 + 500 / 376 is about 2.23 and clamps to 1. Zero travel
    // must return the start value without dividing by it.
    struct Case {
        float start, moved, travel;
        int decimals;
        float expected;
    };
    for (const Case& c : std::vector<Case>{{0.25F, 94, 376, 3, 0.5F},
                                           {0.5F, 1, 376, 3, 0.503F},
                                           {0.5F, 1, 376, 1, 0.5F},
                                           {0.9F, 500, 376, 3, 1.0F},
                                           {0.1F, -500, 376, 3, 0.0F},
                                           {0.4F, 50, 0, 3, 0.4F}}) {  // no travel: no movement
        SCOPED_TRACE(::testing::Message() << c.start << " + " << c.moved << " / " << c.travel);
        EXPECT_FLOAT_EQ(dragged_value(c.start, c.moved, c.travel, c.decimals), c.expected);
    }
}

}  // namespace
