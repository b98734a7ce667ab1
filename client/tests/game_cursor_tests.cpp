// The heading convention, the minimap point under the cursor and the HUD click test.
#include <gtest/gtest.h>

#include <cmath>

#include "client/ecs/game/cursor.hpp"
#include "game_control_fixture.hpp"

namespace client::ecs::game {
namespace {

// Degrees count clockwise from +y: (0, 1) is 0, (1, 0) is 90 and (-1, 0) is 270. Only the
// direction between the points matters, so the pairs that start away from the origin or lie
// thousands of units apart give the same round numbers.
TEST(HeadingDegrees, CompassHeadingsFromPToQ) {
    struct Case {
        glm::vec2 from, to;
        float degrees;
    };
    const Case cases[] = {
        {{0, 0}, {0, 1}, 0.0F},         {{0, 0}, {1, 0}, 90.0F},       {{0, 0}, {0, -1}, 180.0F},
        {{0, 0}, {-1, 0}, 270.0F},      {{0, 0}, {1, 1}, 45.0F},       {{0, 0}, {1, -1}, 135.0F},
        {{0, 0}, {-1, -1}, 225.0F},     {{0, 0}, {-1, 1}, 315.0F},     {{100, 100}, {100, 5000}, 0.0F},
        {{-500, 20}, {-500, -7000}, 180.0F}, {{3, 4}, {3 + 3000, 4}, 90.0F},
    };
    for (const auto& c : cases) {
        const float h = heading_degrees(c.from, c.to);
        EXPECT_NEAR(h, c.degrees, 0.01F) << c.from.x << "," << c.from.y << " -> " << c.to.x << "," << c.to.y;
        // The range is half open: straight up has to be 0 rather than 360, and up-left 315 rather
        // than -45.
        EXPECT_GE(h, 0.0F);
        EXPECT_LT(h, 360.0F);
    }
}

// Equal points have no direction, and NaN says so where 0 would read as straight up. NaN fails
// every ordered comparison, so callers have to test for it.
TEST(HeadingDegrees, SamePointTwiceIsNotANumber) {
    EXPECT_TRUE(std::isnan(heading_degrees({0, 0}, {0, 0})));
    EXPECT_TRUE(std::isnan(heading_degrees({250, -40}, {250, -40})));
}

TEST(ViewportContains, MinimapPointsAtTheCentreAndEdges) {
    // The 1280 x 720 window's minimap: 256 px square, its top-right corner in the window's.
    const glm::vec2 window{1280, 720}, translation{512, 232};
    // The translation is the sprite's centre seen from the window's centre with y up: 640 - 128 =
    // 512 and 360 - 128 = 232. In cursor pixels, with y down, that centre is (640 + 512, 360 -
    // 232) = (1152, 128).
    const glm::vec2 side{256, 256};
    struct Case {
        glm::vec2 cursor;
        std::optional<glm::vec2> world;
    };
    // The 128 pixels from centre to edge cover 50000 world units, and y flips because cursor y
    // grows downwards. Edges count as inside: x 1024 maps to -50000, while 1023, one pixel
    // further, gives nothing.
    const Case cases[] = {
        {{1152, 128}, glm::vec2{0, 0}},
        {{1280, 128}, glm::vec2{50000, 0}},
        {{1024, 128}, glm::vec2{-50000, 0}},
        {{1152, 0}, glm::vec2{0, 50000}},
        {{1152, 256}, glm::vec2{0, -50000}},
        {{1024, 256}, glm::vec2{-50000, -50000}},
        {{1023, 128}, std::nullopt},
        {{1152, 257}, std::nullopt},
        {{640, 360}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = viewport_contains(c.cursor, window, translation, side);
        ASSERT_EQ(got.has_value(), c.world.has_value()) << c.cursor.x << "," << c.cursor.y;
        if (!got) continue;
        EXPECT_NEAR(got->x, c.world->x, 0.5F);
        EXPECT_NEAR(got->y, c.world->y, 0.5F);
    }
    EXPECT_FALSE(viewport_contains({1152, 128}, window, translation, std::nullopt)) << "no custom size";
}

// The cursor sits on the sprite's top right corner. 100 pixels of width cover 100000 units, so 50
// pixels right give 50000 and 100 pixels up give 100000; scaling y by the height of 200 would give
// only 50000.
TEST(ViewportContains, BothAxesScaleByTheWidth) {
    // A sprite taller than wide still maps by its width.
    auto got = viewport_contains({640 + 50, 360 - 100}, {1280, 720}, {0, 0}, glm::vec2{100, 200});
    ASSERT_TRUE(got);
    EXPECT_NEAR(got->x, 50000.0F, 0.5F);
    EXPECT_NEAR(got->y, 100000.0F, 0.5F);
}

TEST(CursorOverHud, OnlyExplicitlyVisibleNodesShieldTheGame) {
    testing::GameScreen screen;
    auto& w = screen.world();
    engine::ui::ComputedNode node;
    node.rect = {100, 400, 200, 100};
    node.displayed = true;
    node.radius = {20, 20, 20, 20};
    const engine::Entity panel = w.spawn(node, engine::render::Visibility::Inherited, HudClickable{});
    // Window and query are taken from the world on each call, so a check sees the visibility
    // inserted just before it.
    auto over = [&](glm::vec2 cursor) {
        w.get_mut<engine::window::Window>(screen.window)->physical_cursor_position = cursor;
        engine::Query<const engine::ui::ComputedNode, const engine::render::Visibility, engine::With<HudClickable>> q(
            w, {0, 1});
        return cursor_over_hud(*w.get<engine::window::Window>(screen.window), q);
    };
    EXPECT_FALSE(over({150, 450})) << "inherited visibility";
    w.insert(panel, engine::render::Visibility::Visible);
    EXPECT_TRUE(over({150, 450}));
    // The corner's circle has its centre at (120, 420) and radius 20; (101, 401) is about 26.9
    // away from it, inside the rectangle but outside the rounded shape.
    EXPECT_FALSE(over({101, 401})) << "cut off by the rounded corner";
    EXPECT_FALSE(over({300, 450})) << "the right edge is outside";
    EXPECT_FALSE(over({99, 450}));
    w.insert(panel, engine::render::Visibility::Hidden);
    EXPECT_FALSE(over({150, 450}));
}

TEST(CursorOverHud, AtUiFactorTwoTheNodeIsHitInPhysicalPixels) {
    testing::GameScreen screen(false, 2.0F);
    auto& w = screen.world();
    engine::ui::ComputedNode node;
    node.rect = {200, 800, 400, 200};  // physical pixels
    node.displayed = true;
    w.spawn(node, engine::render::Visibility::Visible, HudClickable{});
    auto* window = w.get_mut<engine::window::Window>(screen.window);
    window->physical_cursor_position = glm::vec2{300, 900};
    engine::Query<const engine::ui::ComputedNode, const engine::render::Visibility, engine::With<HudClickable>> q(
        w, {0, 1});
    EXPECT_TRUE(cursor_over_hud(*window, q));
    // 150 is left of the node's physical left edge at 200, so this misses unless the cursor is
    // wrongly scaled by 2.
    window->physical_cursor_position = glm::vec2{150, 450};  // the logical point of the same place
    EXPECT_FALSE(cursor_over_hud(*window, q));
    // With no cursor position, nothing is hit.
    window->physical_cursor_position.reset();
    EXPECT_FALSE(cursor_over_hud(*window, q));
}

}  // namespace
}  // namespace client::ecs::game
