// Target lock: picking a planet on the minimap, steering towards it, arrival, and the curve.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "client/ecs/game/lock.hpp"
#include "game_control_fixture.hpp"
#include "game_packet_text.hpp"

namespace client::ecs::game::lock {
namespace {

using engine::input::KeyCode;
using testing::GameScreen;
using testing::packet_texts;
using Texts = std::vector<std::string>;

// The minimap's centre in the 1280 x 720 window: world (0, 0).
constexpr glm::vec2 minimap_centre{1152, 128};

// A screen whose own ship is far from the planets, so that no lock arrives at once.
struct FarScreen : GameScreen {
    FarScreen() { world().insert(ship, model::moving::Position{40000, 40000}); }
};

engine::Entity planet_at(GameScreen& screen, float x, float y) {
    return screen.world().spawn(model::universe::Planet{}, model::moving::Position{x, y});
}

// The heading is in degrees, with 0 towards +y and 90 towards +x, the same convention as for
// courses.
void place_ship(GameScreen& screen, model::moving::Position p, float heading, float velocity) {
    auto& w = screen.world();
    w.insert(screen.ship, p, model::moving::Direction{heading}, model::moving::Velocity{velocity});
}

TEST(LockSpeed, FallsOffWithHeadingErrorAndDistance) {
    struct Case {
        float error, distance, speed;
    };
    // The speed is 9 * cos(error) * (distance - 200) / 5800, with the distance factor held between
    // 0 and 1, so it is full from 6000 units on and zero at 200 or less. For 45 degrees at 3000
    // units: 9 * 0.7071 * 2800 / 5800 = 3.07. The sign of the error does not matter, and somewhere
    // between 59 and 61 degrees the speed drops to 0 at once.
    const Case cases[] = {
        {0, 10000, 9.0F},  {0, 6000, 9.0F},      {45, 3000, 3.073F}, {-45, 3000, 3.073F},
        {59, 10000, 4.635F}, {61, 10000, 0.0F},    {120, 10000, 0.0F}, {-170, 500, 0.0F},
        {0, 200, 0.0F},    {0, 150, 0.0F},       {0, 3100, 4.5F},    {30, 10000, 7.794F},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(lock_speed(c.error, c.distance), c.speed, 0.01F) << c.error << " deg at " << c.distance;
}

TEST(LockInput, LOnTheMinimapLocksTheNearestPlanetInRange) {
    struct Case {
        std::vector<glm::vec2> planets;
        std::optional<std::size_t> locked;
    };
    // The cursor points at world (0, 0), so the coordinates are distances from it. 1600 units
    // still count and 1601 do not. (900, 900) is about 1273 away and in range, and (-300, 400) at
    // 500 beats (1200, 0).
    const Case cases[] = {
        {{{1600, 0}}, 0},
        {{{1601, 0}}, std::nullopt},
        {{{0, -1600}}, 0},
        {{{1200, 0}, {-300, 400}}, 1},
        {{{5000, 0}, {900, 900}}, 1},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        FarScreen screen;
        std::vector<engine::Entity> planets;
        for (auto p : c.planets) planets.push_back(planet_at(screen, p.x, p.y));
        screen.move_cursor(minimap_centre);
        screen.keys({KeyCode::KeyL});
        if (c.locked) EXPECT_EQ(screen.lock().target, planets[*c.locked]);
        else EXPECT_FALSE(screen.lock().target);
    }
}

TEST(LockInput, OnlyAPlainLWithoutFocusActs) {
    for (KeyCode modifier : {KeyCode::ShiftLeft, KeyCode::ControlRight, KeyCode::AltLeft}) {
        FarScreen screen;
        planet_at(screen, 0, 0);
        screen.move_cursor(minimap_centre);
        screen.keys({modifier, KeyCode::KeyL});
        EXPECT_FALSE(screen.lock().target) << engine::input::to_string(modifier);
        const engine::Entity held = planet_at(screen, 10, 10);
        // The lock is set directly, without a key, so that the same combination is also tried
        // against an existing lock. It must neither start nor end one. The far ship matters here,
        // because an arrival would clear the target as well.
        screen.lock().target = held;
        screen.keys({modifier, KeyCode::KeyL});
        EXPECT_EQ(screen.lock().target, held) << "a held lock stays too";
    }
    FarScreen screen;
    const engine::Entity planet = planet_at(screen, 0, 0);
    screen.move_cursor(minimap_centre);
    // A focused element takes the key for itself, so L must neither set a lock nor, below, release
    // one.
    screen.world().insert_resource(ui::FocusElement{screen.world().spawn(), ui::Color{}});
    screen.keys({KeyCode::KeyL});
    EXPECT_FALSE(screen.lock().target);
    screen.lock().target = planet;
    screen.keys({KeyCode::KeyL});
    EXPECT_EQ(screen.lock().target, planet);
}

// Starting a lock needs the cursor on the minimap, but ending one does not: the second L releases
// the target even from the far corner of the window.
TEST(LockInput, LAgainEndsTheLockWhereverTheCursorIs) {
    FarScreen screen;
    planet_at(screen, 0, 0);
    screen.move_cursor({100, 600});
    screen.keys({KeyCode::KeyL});
    EXPECT_FALSE(screen.lock().target) << "off the minimap";
    screen.move_cursor(minimap_centre);
    screen.keys({KeyCode::KeyL});
    ASSERT_TRUE(screen.lock().target);
    screen.move_cursor({100, 600});
    screen.keys({KeyCode::KeyL});
    EXPECT_FALSE(screen.lock().target);
}

TEST(UpdateLock, SteersTowardsTheTargetAndSendsOnlyChanges) {
    GameScreen screen;
    place_ship(screen, {0, 0}, 0, 5);
    screen.lock().target = planet_at(screen, 0, 10000);
    screen.app.update();
    // The planet is straight ahead and beyond 6000 units, hence full speed 9.0 and course 0.0. The
    // first frame of a lock sends both values.
    EXPECT_EQ(packet_texts(screen.sent()), (Texts{"SetSpeed 9.0", "SetCourse 0.0"}));
    screen.sent().clear();
    screen.app.update();
    EXPECT_TRUE(screen.sent().empty()) << "nothing changed";

    // Half a degree off: no new course; two degrees off: a new one.
    screen.world().insert(screen.ship, model::moving::Position{-87.3F, 0});
    screen.app.update();
    EXPECT_TRUE(screen.sent().empty());
    // The bearing is now atan(349.2 / 10000), about 2 degrees. The wanted speed falls only to 9 *
    // cos(2 degrees) = 8.995, too small a change to send, so the course goes out alone.
    screen.world().insert(screen.ship, model::moving::Position{-349.2F, 0});
    screen.app.update();
    EXPECT_EQ(packet_texts(screen.sent()), Texts{"SetCourse 2.0"});
}

TEST(UpdateLock, TheSpeedFallsOffNearAndAwayFromTheTarget) {
    GameScreen screen;
    // 3000 units away at 45 degrees off the heading.
    place_ship(screen, {0, 0}, 0, 5);
    screen.lock().target = planet_at(screen, 3000 * std::sin(0.7853982F), 3000 * std::cos(0.7853982F));
    screen.app.update();
    // 9 * cos(45 degrees) * 2800 / 5800 is 3.07, shown as 3.1. The course is the full bearing to
    // the target, not limited by how far the ship has to turn.
    EXPECT_EQ(packet_texts(screen.sent()), (Texts{"SetSpeed 3.1", "SetCourse 45.0"}));
}

TEST(UpdateLock, ATargetBehindStopsTheShipWithoutACourse) {
    GameScreen screen;
    place_ship(screen, {0, 0}, 0, 5);
    // Heading error 120 degrees.
    screen.lock().target = planet_at(screen, 8000 * std::sin(2.0943951F), 8000 * std::cos(2.0943951F));
    screen.app.update();
    // An error of 120 degrees gives speed 0, and no course goes out with it. The stop is sent
    // once; the next frame repeats nothing.
    EXPECT_EQ(packet_texts(screen.sent()), Texts{"SetSpeed 0.0"});
    screen.sent().clear();
    screen.app.update();
    EXPECT_TRUE(screen.sent().empty());
}

TEST(UpdateLock, ArrivalOrbitsAndEndsTheLock) {
    GameScreen screen;
    place_ship(screen, {0, 0}, 0, 1.5F);
    // 850 units away at velocity 1.5 counts as arrived. The single Orbit replaces speed and
    // course, and clearing the target keeps it from being sent again in the next frame.
    screen.lock().target = planet_at(screen, 0, 850);
    screen.app.update();
    EXPECT_EQ(packet_texts(screen.sent()), Texts{"Orbit"});
    EXPECT_FALSE(screen.lock().target);
    screen.sent().clear();
    screen.app.update();
    EXPECT_TRUE(screen.sent().empty());
}

TEST(UpdateLock, TooFastToArriveKeepsSteering) {
    GameScreen screen;
    // The distance is the same as in the arrival test, but velocity 2.5 is too high. The lock
    // holds and asks for 9 * 650 / 5800 = 1.0, which slows the ship until it can arrive.
    place_ship(screen, {0, 0}, 0, 2.5F);
    const engine::Entity planet = planet_at(screen, 0, 850);
    screen.lock().target = planet;
    screen.app.update();
    EXPECT_EQ(packet_texts(screen.sent()), (Texts{"SetSpeed 1.0", "SetCourse 0.0"}));
    EXPECT_EQ(screen.lock().target, planet);
}

TEST(UpdateLock, ANewLockAlwaysSendsItsSpeedAndCourse) {
    GameScreen screen;
    place_ship(screen, {0, 0}, 0, 5);
    screen.lock().target = planet_at(screen, 0, 10000);
    screen.app.update();
    screen.lock().target.reset();  // the player steers by hand in between
    // This frame lets the lock system see that the target is gone and forget what it sent last.
    screen.app.update();
    screen.sent().clear();
    // The new planet asks for the same 9.0 and 0.0 as the old one. They have to be sent all the
    // same, because the ship may have been steered differently in the meantime.
    screen.lock().target = planet_at(screen, 0, 20000);
    screen.app.update();
    EXPECT_EQ(packet_texts(screen.sent()), (Texts{"SetSpeed 9.0", "SetCourse 0.0"}));
}

TEST(UpdateLock, AVanishedTargetEndsTheLockAMissingPositionKeepsIt) {
    GameScreen screen;
    place_ship(screen, {0, 0}, 0, 5);
    const engine::Entity planet = planet_at(screen, 0, 10000);
    screen.lock().target = planet;
    // A planet that exists but has no position leaves nothing to steer by, so the frame sends
    // nothing and the lock waits. Only when the entity itself is gone does the lock end.
    screen.world().remove<model::moving::Position>(planet);
    screen.app.update();
    EXPECT_EQ(screen.lock().target, planet);
    EXPECT_TRUE(screen.sent().empty());
    screen.world().despawn(planet);
    screen.app.update();
    EXPECT_FALSE(screen.lock().target);
    screen.lock().target = screen.ship;
    screen.app.update();
    EXPECT_FALSE(screen.lock().target) << "the own ship is no target";
}

TEST(LockCurve, TwentyDashesFromTheHeadingIntoTheTarget) {
    GameScreen screen;
    place_ship(screen, {1000, 1000}, 90, 5);
    screen.lock().target = planet_at(screen, 1000, 11000);  // straight up, the ship heads right
    auto& store = screen.world().resource_mut<LockCurveStore>();
    EXPECT_EQ(store.config.render_layers, engine::render::RenderLayers::of({0, 1}));
    std::vector<engine::render::GizmoLine> lines;
    // The lines are copied in Last, after the curve of the same frame has been drawn.
    screen.app.add_systems(engine::Last, [&lines](engine::Res<LockCurveStore> s) { lines = s->lines; });
    screen.app.update();
    // ASSERT rather than EXPECT, because front() and back() below need a line to exist.
    ASSERT_EQ(lines.size(), 20U);
    const auto team1 = ui::color(testing::test_theme().team1_color);
    for (const auto& l : lines) {
        EXPECT_EQ(l.start_color, team1);
        EXPECT_EQ(l.end_color, team1);
        EXPECT_EQ(l.start.z, 0.0F);
    }
    // Leaves along the heading (+x): the first dash starts right of the ship, barely higher.
    const glm::vec3 first = lines.front().start;
    // The dash may rise by less than a fifth of its way to the right, so the curve starts along
    // the ship's heading of 90 degrees and not straight at the planet.
    EXPECT_GT(first.x - 1000.0F, 5.0F * (first.y - 1000.0F));
    // Ends at the target, arriving along the straight line (+y).
    const auto& last = lines.back();
    EXPECT_NEAR(last.end.x, 1000.0F, 0.5F);
    EXPECT_NEAR(last.end.y, 11000.0F, 0.5F);
    EXPECT_GT(last.end.y - last.start.y, 5.0F * std::fabs(last.end.x - last.start.x));
}

TEST(LockCurve, NothingWithoutALockOrWhenDisabledOrOnTheTarget) {
    GameScreen screen;
    std::size_t drawn = 0;
    screen.app.add_systems(engine::Last, [&drawn](engine::Res<LockCurveStore> s) { drawn = s->lines.size(); });
    place_ship(screen, {0, 0}, 0, 5);
    screen.app.update();
    EXPECT_EQ(drawn, 0U);
    // At velocity 5 the ship is too fast to arrive, so the lock holds and only the distance of 0.5
    // keeps the curve away.
    const engine::Entity planet = planet_at(screen, 0, 0.5F);
    screen.lock().target = planet;
    screen.app.update();
    EXPECT_EQ(drawn, 0U) << "closer than one unit";
    screen.world().insert(planet, model::moving::Position{0, 5000});
    // The planet is now 5000 units away and a curve would be drawn; the disabled config alone
    // suppresses it.
    screen.world().resource_mut<LockCurveStore>().config.enabled = false;
    screen.app.update();
    EXPECT_EQ(drawn, 0U);
}

}  // namespace
}  // namespace client::ecs::game::lock
