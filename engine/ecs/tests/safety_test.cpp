// Contracts the types enforce: World& apart from parameters that could dangle, and a hierarchy
// that only the world's own calls can change.
#include "engine/ecs/ecs.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace engine;

namespace {

struct Position {
    float x = 0;
};
struct Tag {};
struct Event {};

// Whether `f` is accepted as a system (compile-time only).
template <class F>
constexpr bool accepted(F) {
    return detail::kSafeSystem<F>;
}

template <class T>
concept Takeable = requires(World& w, Entity e) { w.take<T>(e); };
template <class T>
concept Removable = requires(World& w, Entity e) { w.remove<T>(e); };
template <class T>
concept Writable = requires(World& w, Entity e) { w.get_mut<T>(e); };
template <class T>
concept RemovableByCommands = requires(EntityCommands c) { c.remove<T>(); };

}  // namespace

TEST(SystemParams, WorldBesideAnythingThatPointsIntoTheWorldDoesNotBuild) {
    static_assert(accepted(+[](World&) {}));
    static_assert(accepted(+[](World&, Commands, Local<int>, SystemTicks) {}));
    static_assert(accepted(+[](On<Event>, Commands, World&) {}));
    static_assert(accepted(+[](Query<const Position>, Res<int>, ResMut<float>) {}));
    static_assert(!accepted(+[](World&, Query<const Position>) {}));
    static_assert(!accepted(+[](Res<int>, World&) {}));
    static_assert(!accepted(+[](World&, ResMut<int>) {}));
    static_assert(!accepted(+[](const World&, OptRes<int>) {}));
    static_assert(!accepted(+[](World&, MessageReader<int>) {}));
    static_assert(!accepted(+[](On<Event>, World&, Query<Entity>) {}));
    static_assert(!accepted([](World&, Query<const Position>) {}));  // lambdas too
}

TEST(SystemParams, AnExclusiveSystemSurvivesStructuralChangesItMakes) {
    // The shape the compile-time rule leaves: queries built from the world when needed, so a
    // storage that grows (and moves) under a spawn is read afresh.
    World world;
    for (int i = 0; i < 4; ++i) world.spawn(Position{static_cast<float>(i)});
    std::vector<float> seen;
    auto system = detail::make_system<void>([&](World& w, SystemTicks ticks, Local<int> runs) {
        ++*runs;
        for (int i = 0; i < 1000; ++i) w.spawn(Position{100.0F + static_cast<float>(i)}, Tag{});
        for (auto [p] : Query<const Position, Added<Position>>(w, ticks)) seen.push_back(p.x);
    });
    detail::CommandQueue queue;
    system->run(world, queue);
    EXPECT_EQ(seen.size(), 1004u);  // first run: everything counts as added
    seen.clear();
    system->run(world, queue);
    EXPECT_EQ(seen.size(), 1000u);  // second run: only this run's spawns
}

TEST(Hierarchy, LinksCannotBeRemovedOrWrittenDirectly) {
    static_assert(Takeable<Position> && Removable<Position> && Writable<Position> && RemovableByCommands<Position>);
    static_assert(!Takeable<Parent> && !Takeable<Children>);
    static_assert(!Removable<Parent> && !Removable<Children>);
    static_assert(!Writable<Parent> && !Writable<Children>);
    static_assert(!RemovableByCommands<Parent> && !RemovableByCommands<Children>);

    // The hierarchy calls keep both ends consistent.
    World world;
    Entity parent = world.spawn();
    Entity a = world.spawn();
    Entity b = world.spawn();
    world.add_child(parent, a);
    world.add_child(parent, b);
    world.remove_parent(a);
    EXPECT_TRUE(world.parent(a).is_null());
    ASSERT_EQ(world.children(parent).size(), 1u);
    EXPECT_EQ(world.children(parent)[0], b);
    world.despawn_descendants(parent);
    EXPECT_FALSE(world.alive(b));
    EXPECT_FALSE(world.has<Children>(parent));
}
