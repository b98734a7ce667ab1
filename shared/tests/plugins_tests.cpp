// MovementPlugin and LifetimePlugin on a headless app, over several frames and fixed steps.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "engine/app/testing.hpp"
#include "engine/log/log.hpp"
#include "model/model.hpp"
#include "model/moving.hpp"
#include "model/resources.hpp"
#include "model/ship.hpp"
#include "model/universe.hpp"
#include "shared/lifetime.hpp"
#include "shared/movement.hpp"
#include "shared/movement_rules.hpp"

using namespace std::chrono_literals;
using engine::Duration;
using engine::Entity;
using model::RemainingLifetime;
using model::moving::Direction;
using model::moving::Position;
using model::moving::Velocity;
using model::ship::Docked;
using model::ship::DockingBay;
using model::ship::Orbit;
using model::universe::Planet;
using shared::TickCounter;

namespace {

constexpr Duration step = engine::FixedTime::kDefaultTimestep;  // 1/64 s
// Exactly half of the 15,625,000 ns step, so after whole steps one such frame runs Update without
// any fixed step.
constexpr Duration half_step{0, 7'812'500};
// Three of these are 15,625,002 ns, 2 ns past a step; with 5,208,333 the sum would be 15,624,999
// ns and three frames would not complete a step.
constexpr Duration third_step{0, 5'208'334};  // three of them make a little more than a step
constexpr float dt = 1.0f / 64.0f;

engine::App movement_app() {
    auto app = engine::testing::headless_app();
    app.add_plugins(shared::movement::MovementPlugin{});
    return app;
}

engine::App lifetime_app() {
    auto app = engine::testing::headless_app();
    app.add_plugins(shared::lifetime::LifetimePlugin{});
    return app;
}

// A missing component is reported with EXPECT, as ASSERT cannot be used in a function that returns
// a value, and a static default keeps the returned reference valid. Tests that compare across
// updates copy the result first.
template <class T>
const T& get(engine::App& app, Entity e) {
    const T* value = app.world().get<T>(e);
    EXPECT_TRUE(value) << "component missing";
    static const T none{};
    return value ? *value : none;
}

// Counts, per Update, the entities whose Position and Direction changed since its last run.
struct ChangedCount {
    int positions = 0;
    int directions = 0;
};

// Overwrites both numbers at each run instead of adding up, so a test sees only the latest frame.
// A query looks back to the system's own last run, so a spawn no longer counts in the second
// frame.
void count_changes(engine::ResMut<ChangedCount> count,
                   engine::Query<Entity, engine::Changed<Position>> positions,
                   engine::Query<Entity, engine::Changed<Direction>> directions) {
    count.get_mut().positions = static_cast<int>(positions.size());
    count.get_mut().directions = static_cast<int>(directions.size());
}

}  // namespace

// The resource goes in before the plugins: a size of 1 afterwards shows they kept it, and the
// second app shows that the movement plugin makes an empty one when there is none.
TEST(MovementPlugin, CreatesShipConfigurationsOnlyWhenMissing) {
    auto app = engine::testing::headless_app();
    model::resources::ShipConfigurations existing;
    existing.by_type[model::ship::ShipType::Scout] = {};
    app.insert_resource(existing);
    app.add_plugins(shared::movement::MovementPlugin{}, shared::lifetime::LifetimePlugin{});
    EXPECT_EQ(app.world().resource<model::resources::ShipConfigurations>().by_type.size(), 1u);

    auto fresh = movement_app();
    EXPECT_TRUE(fresh.world().resource<model::resources::ShipConfigurations>().by_type.empty());
}

TEST(HandleUndocked, FliesFreeEntitiesOncePerFixedStep) {
    auto app = movement_app();
    const Entity east = app.world().spawn(Position{0.0f, 0.0f}, Direction{90.0f}, Velocity{1.0f});
    const Entity north = app.world().spawn(Position{5.0f, 5.0f}, Direction{0.0f}, Velocity{2.0f});
    const Entity docked = app.world().spawn(Position{1.0f, 1.0f}, Direction{0.0f}, Velocity{1.0f},
                                            Docked{Entity::null(), 0});
    const Entity no_velocity = app.world().spawn(Position{7.0f, 7.0f}, Direction{0.0f});

    app.update(step * 3);  // three fixed steps in one frame
    Position expected{0.0f, 0.0f};
    // Repeats the rule step by step because float rounding builds up that way; one call with 3 *
    // dt might differ in the last bits and fail the exact comparison.
    for (int i = 0; i < 3; ++i) expected = shared::movement::fly(expected, {90.0f}, {1.0f}, dt);
    EXPECT_EQ(get<Position>(app, east), expected);
    EXPECT_NEAR(get<Position>(app, east).x, 3 * 180.0f * dt, 1e-4f);
    EXPECT_NEAR(get<Position>(app, north).y, 5.0f + 3 * 360.0f * dt, 1e-4f);
    EXPECT_EQ(get<Position>(app, north).x, 5.0f);
    EXPECT_EQ(get<Position>(app, docked), (Position{1.0f, 1.0f}));
    EXPECT_EQ(get<Position>(app, no_velocity), (Position{7.0f, 7.0f}));

    app.update(half_step);  // no fixed step in this frame
    EXPECT_EQ(get<Position>(app, east), expected);
}

// A write marks a component as changed even when its value stays the same, so code that filters on
// Changed sees a resting flyer too. The second update proves it, as the first may still count the
// spawn.
TEST(HandleUndocked, MarksPositionAndDirectionChangedAlsoAtSpeedZero) {
    auto app = movement_app();
    app.init_resource<ChangedCount>();
    app.add_systems(engine::Update, count_changes);
    app.world().spawn(Position{0.0f, 0.0f}, Direction{10.0f}, Velocity{0.0f});
    app.update(step);
    app.update(step);
    EXPECT_EQ(app.world().resource<ChangedCount>().positions, 1);
    EXPECT_EQ(app.world().resource<ChangedCount>().directions, 1);
    app.update(half_step);  // no fixed step: nothing written
    EXPECT_EQ(app.world().resource<ChangedCount>().positions, 0);
    EXPECT_EQ(app.world().resource<ChangedCount>().directions, 0);
}

TEST(HandleDocks, PlacesShipsAtTheirCarriersSlotsAfterTheCarrierMoved) {
    auto app = movement_app();
    auto& world = app.world();
    const Entity carrier = world.spawn(Position{1000.0f, 0.0f}, Direction{0.0f});
    const Entity ahead = world.spawn(Position{0.0f, 0.0f}, Direction{45.0f}, Docked{carrier, 3});
    const Entity right = world.spawn(Position{0.0f, 0.0f}, Direction{45.0f}, Docked{carrier, 0});
    const Entity stranger = world.spawn(Position{9.0f, 9.0f}, Direction{45.0f}, Docked{carrier, 2});
    // The bay's position list decides the slot, not the number stored in Docked.
    world.insert(carrier, DockingBay{{std::nullopt, ahead, right}, {2, 0, 1}});

    app.update(step);
    // ahead is entry 1 of the bay's ship list, and entry 1 of the position list is 0, so it gets
    // slot 0, 600 units in front of the carrier; the 3 in its Docked is ignored. right is entry 2
    // with position 1 and lands 600 units to the right, at x = 1600.
    EXPECT_EQ(get<Position>(app, ahead), (Position{1000.0f, 600.0f}));
    EXPECT_FLOAT_EQ(get<Direction>(app, ahead).value, 270.0f);
    EXPECT_NEAR(get<Position>(app, right).x, 1600.0f, 1e-3f);
    EXPECT_NEAR(get<Position>(app, right).y, 0.0f, 1e-3f);
    EXPECT_EQ(get<Position>(app, stranger), (Position{9.0f, 9.0f}));  // not in the slot list
    EXPECT_EQ(get<Direction>(app, stranger).value, 45.0f);

    // A moving carrier: in the same fixed step the docked ship follows its new position.
    world.insert(carrier, Velocity{1.0f}, Direction{90.0f});
    app.update(step);
    // The carrier moves 180 / 64 = 2.8125 units. The docked ship must match a placement from this
    // new position exactly, which holds only if docking runs after flying within the step.
    const Position moved = get<Position>(app, carrier);
    EXPECT_NEAR(moved.x, 1000.0f + 180.0f * dt, 1e-3f);
    const auto placed = shared::movement::dock_placement(moved, {90.0f}, 0);
    EXPECT_EQ(get<Position>(app, ahead), placed.position);
    EXPECT_EQ(get<Direction>(app, ahead), placed.direction);
}

TEST(HandleDocks, LeavesShipsWhoseCarrierIsGoneOrNoCarrier) {
    auto app = movement_app();
    auto& world = app.world();
    const Entity carrier = world.spawn(Position{0.0f, 0.0f}, Direction{0.0f});
    const Entity ship = world.spawn(Position{3.0f, 4.0f}, Direction{5.0f}, Docked{carrier, 0});
    world.insert(carrier, DockingBay{{ship}, {0}});
    // A carrier that is itself docked is no carrier.
    const Entity other = world.spawn(Position{0.0f, 0.0f}, Direction{0.0f}, Docked{Entity::null(), 0});
    const Entity on_other = world.spawn(Position{6.0f, 6.0f}, Direction{1.0f}, Docked{other, 0});
    world.insert(other, DockingBay{{on_other}, {0}});

    // Despawned before the first update, so the ship was never placed; any change from (3, 4)
    // would mean that a carrier already gone was still used.
    world.despawn(carrier);
    app.update(step * 2);
    EXPECT_EQ(get<Position>(app, ship), (Position{3.0f, 4.0f}));
    EXPECT_EQ(get<Direction>(app, ship).value, 5.0f);
    EXPECT_EQ(get<Position>(app, on_other), (Position{6.0f, 6.0f}));
}

TEST(HandleOrbit, CirclesThePlanetAndDropsTheOrbitWhenThePlanetIsGone) {
    auto app = movement_app();
    auto& world = app.world();
    const Entity planet = world.spawn(Planet{"Earth", 0}, Position{0.0f, 0.0f});
    const Entity ship = world.spawn(Position{0.0f, 1000.0f}, Direction{90.0f}, Velocity{0.5f}, Orbit{planet});

    app.update(step);
    const Position p = get<Position>(app, ship);
    // One step takes the ship from 1000 units to the radius of 800 and replaces velocity 0.5 with
    // 2. The heading gains atan(5.625 / 1000) = 0.32 degrees: a step at factor 2 covers 5.625
    // units, seen from the starting distance.
    EXPECT_NEAR(std::hypot(p.x, p.y), 800.0f, 1e-3f);
    EXPECT_EQ(get<Velocity>(app, ship).value, 2.0f);
    EXPECT_NEAR(get<Direction>(app, ship).value, 90.32f, 0.01f);  // the clockwise tangent

    app.update(step * 4);
    const Position q = get<Position>(app, ship);
    EXPECT_NEAR(std::hypot(q.x, q.y), 800.0f, 1e-3f);
    EXPECT_GT(q.x, p.x);

    // The planet vanishes: this step only drops the orbit; the next one flies freely.
    world.despawn(planet);
    app.update(step);
    // Dropping the orbit and flying freely do not share a step, so the position still equals the
    // copy q. The flight afterwards uses velocity 2, left behind by the orbit, not the 0.5 from
    // the spawn.
    EXPECT_FALSE(world.has<Orbit>(ship));
    EXPECT_EQ(get<Position>(app, ship), q);
    const Direction heading = get<Direction>(app, ship);
    app.update(step);
    EXPECT_EQ(get<Position>(app, ship), shared::movement::fly(q, heading, {2.0f}, dt));
}

TEST(HandleOrbit, AnOrbitAroundSomethingThatIsNoPlanetIsDropped) {
    auto app = movement_app();
    auto& world = app.world();
    const Entity rock = world.spawn(Position{0.0f, 0.0f});
    const Entity ship = world.spawn(Position{0.0f, 900.0f}, Direction{0.0f}, Velocity{1.0f}, Orbit{rock});
    app.update(step);
    EXPECT_FALSE(world.has<Orbit>(ship));
    EXPECT_EQ(get<Position>(app, ship), (Position{0.0f, 900.0f}));
}

TEST(TickCounter, RisesByOnePerFixedStep) {
    auto app = lifetime_app();
    EXPECT_EQ(app.world().resource<TickCounter>().value, 0u);
    app.update(step * 3);
    EXPECT_EQ(app.world().resource<TickCounter>().value, 3u);
    app.update(third_step);
    EXPECT_EQ(app.world().resource<TickCounter>().value, 3u);
    app.update(third_step);
    app.update(third_step);
    // Four thirds have passed since the last whole step: the third one completes a step and the
    // fourth is carried over, so the counter gains one, not two.
    app.update(third_step);  // the thirds add up to one step
    EXPECT_EQ(app.world().resource<TickCounter>().value, 4u);
}

// One check covers both claims: the largest 128-bit value plus one wraps to 0, which is defined
// for unsigned types, whereas a plugin that reset the counter would leave 1.
TEST(TickCounter, WrapsAfterItsMaximumAndKeepsAnExistingValue) {
    auto app = engine::testing::headless_app();
    app.insert_resource(TickCounter{~static_cast<unsigned __int128>(0)});
    app.add_plugins(shared::lifetime::LifetimePlugin{});
    app.update(step);
    EXPECT_EQ(app.world().resource<TickCounter>().value, 0u);
}

TEST(LifetimeHandle, DespawnsInTheFrameWhoseTimeExceedsTheRest) {
    auto app = lifetime_app();
    const Entity e = app.world().spawn(RemainingLifetime{100ms});
    // Six frames use up 96 of 100 ms and leave 4; the seventh is longer than the rest, so the
    // entity goes. Exactly 4 ms also shows that frame time is counted, not steps of 15.625 ms.
    for (int i = 0; i < 6; ++i) app.update(16ms);
    ASSERT_TRUE(app.world().alive(e));
    EXPECT_EQ(get<RemainingLifetime>(app, e).value, Duration(4ms));
    app.update(16ms);
    EXPECT_FALSE(app.world().alive(e));

    // Two frames leave zero, and equality is not yet the end: only a frame longer than the rest
    // removes the entity, here the third.
    const Entity exact = app.world().spawn(RemainingLifetime{32ms});
    app.update(16ms);
    app.update(16ms);
    ASSERT_TRUE(app.world().alive(exact));
    EXPECT_TRUE(get<RemainingLifetime>(app, exact).value.is_zero());
    app.update(16ms);
    EXPECT_FALSE(app.world().alive(exact));
}

TEST(LifetimeHandle, ZeroLifetimeStaysThroughAZeroFrame) {
    auto app = lifetime_app();
    const Entity e = app.world().spawn(RemainingLifetime{});
    app.update(Duration::zero());
    EXPECT_TRUE(app.world().alive(e));
    app.update(1ms);
    EXPECT_FALSE(app.world().alive(e));
}

// child and grandchild have no lifetime of their own and go only because the parent does, through
// two levels.
TEST(LifetimeHandle, DespawnsChildrenAndNamesOnlyTheParent) {
    auto app = lifetime_app();
    auto& world = app.world();
    const Entity named = world.spawn(RemainingLifetime{10ms}, engine::Name{"Notification"});
    const Entity child = world.spawn(engine::Name{"Label"});
    const Entity grandchild = world.spawn();
    world.add_child(named, child);
    world.add_child(child, grandchild);
    const Entity unnamed = world.spawn(RemainingLifetime{10ms});
    const Entity survivor = world.spawn(RemainingLifetime{1s});

    engine::log::Capture capture(engine::log::Level::debug);
    app.update(16ms);
    EXPECT_FALSE(world.alive(named));
    EXPECT_FALSE(world.alive(child));
    EXPECT_FALSE(world.alive(grandchild));
    EXPECT_FALSE(world.alive(unnamed));
    EXPECT_TRUE(world.alive(survivor));
    const auto lines = capture.texts("shared::lifetime");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "removing entity (Notification) and its children due to lifetime end");
    EXPECT_EQ(lines[1], "removing entity (unnamed) and its children due to lifetime end");
}
