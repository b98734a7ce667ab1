// The world: ids, components, change ticks, queries, commands, hierarchy, observers.
#include "engine/ecs/ecs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace engine;

namespace {

struct Position {
    float x = 0, y = 0;
    bool operator==(const Position&) const = default;
};
struct Velocity {
    float x = 0, y = 0;
};
struct Marker {};
struct Other {};

// A system kept between runs, as a schedule keeps it.
template <class F>
struct Runner {
    explicit Runner(F f) : system(detail::make_system<void>(std::move(f))) {}
    void operator()(World& w) {
        system->run(w, queue);
        queue.apply(w);
    }
    std::unique_ptr<detail::SystemBase<void>> system;
    detail::CommandQueue queue;
};

}  // namespace

TEST(World, StaleIdsNeverReachANewEntity) {
    World w;
    Entity a = w.spawn(Position{1, 1});
    ASSERT_TRUE(w.despawn(a));
    Entity b = w.spawn(Position{2, 2});
    EXPECT_EQ(a.index, b.index);  // the index is reused ...
    EXPECT_FALSE(w.alive(a));     // ... but the old id stays dead
    EXPECT_EQ(w.get<Position>(a), nullptr);
    EXPECT_EQ(w.get_mut<Position>(a), nullptr);
    EXPECT_FALSE(w.insert(a, Velocity{}));
    EXPECT_FALSE(w.has<Velocity>(b));
    EXPECT_FALSE(w.despawn(a));
    EXPECT_TRUE(w.alive(b));
    EXPECT_EQ(w.get<Position>(b)->x, 2);
    Query<Entity> q(w, {0, w.change_tick()});
    EXPECT_FALSE(q.get(a));
    EXPECT_TRUE(q.get(b));
}

TEST(World, InsertReplacesAndCountsAsChangedNotAdded) {
    World w;
    Entity e = w.spawn(Position{1, 0}, bundle(Velocity{2, 0}, Marker{}));
    auto first = *w.component_ticks<Position>(e);
    EXPECT_EQ(first.added, first.changed);
    w.increment_change_tick();
    w.insert(e, Position{5, 0});
    auto second = *w.component_ticks<Position>(e);
    EXPECT_EQ(second.added, first.added);
    EXPECT_GT(second.changed, first.changed);
    EXPECT_EQ(w.get<Position>(e)->x, 5);
    w.remove<Other>(e);  // absent: no-op
    EXPECT_EQ(w.take<Velocity>(e)->x, 2);
    EXPECT_FALSE(w.has<Velocity>(e));
    EXPECT_TRUE(w.has<Marker>(e));
}

TEST(World, ResourcesInsertInitRemove) {
    World w;
    w.init_resource<Position>().x = 3;
    w.init_resource<Position>();  // present: kept
    EXPECT_EQ(w.resource<Position>().x, 3);
    w.insert_resource(Position{7, 0});  // replaces
    EXPECT_EQ(w.resource<Position>().x, 7);
    EXPECT_EQ(w.remove_resource<Position>()->x, 7);
    EXPECT_FALSE(w.has_resource<Position>());
    log::FatalThrows guard;
    try {
        (void)w.resource<Velocity>();
        FAIL();
    } catch (const log::FatalError& e) {
        EXPECT_NE(std::string(e.what()).find("Velocity"), std::string::npos) << e.what();
    }
}

TEST(Query, FiltersOptionalsAndSingle) {
    World w;
    Entity a = w.spawn(Position{1, 0}, Velocity{1, 0});
    Entity b = w.spawn(Position{2, 0});
    Entity c = w.spawn(Position{3, 0}, Marker{});
    w.spawn(Velocity{9, 0});
    QueryTicks t{0, w.change_tick()};
    std::vector<float> xs;
    for (auto [e, p, v] : Query<Entity, const Position, Opt<const Velocity>, Without<Marker>>(w, t))
        xs.push_back(p.x + (v ? 10 * v->x : 0) + (e == b ? 100 : 0));
    EXPECT_EQ(xs, (std::vector<float>{11, 102}));
    EXPECT_EQ((Query<const Position, Or<With<Marker>, With<Velocity>>>(w, t).size()), 2u);
    EXPECT_EQ((Query<const Position, With<Other>>(w, t).size()), 0u);  // no storage at all
    auto one = Query<Entity, With<Marker>>(w, t).single();
    ASSERT_TRUE(one);
    EXPECT_EQ(std::get<0>(*one), c);
    EXPECT_EQ((Query<With<Position>>(w, t).single().error()), SingleError::Several);
    EXPECT_EQ((Query<With<Other>>(w, t).single().error()), SingleError::None);
    EXPECT_EQ((Query<Entity>(w, t).size()), 4u);
    auto got = Query<const Position, const Velocity>(w, t).get(a);
    ASSERT_TRUE(got);
    EXPECT_EQ(std::get<1>(*got).x, 1);
    EXPECT_FALSE((Query<const Position, const Velocity>(w, t).get(b)));
}

TEST(Query, MutMarksOnlyThroughWrites) {
    World w;
    Entity e = w.spawn(Position{1, 0});
    std::vector<int> seen;
    Runner watch([&](Query<Entity, Changed<Position>> q) { seen.push_back(static_cast<int>(q.size())); });
    Runner read([](Query<Mut<Position>> q) {
        for (auto [p] : q) (void)p->x;
    });
    Runner same([](Query<Mut<Position>> q) {
        for (auto [p] : q) p.set_if_neq(Position{1, 0});
    });
    Runner write([](Query<Mut<Position>> q) {
        for (auto [p] : q) p.get_mut().x += 1;
    });
    watch(w);  // first run sees the spawn
    read(w);
    watch(w);
    same(w);
    watch(w);
    write(w);
    watch(w);
    watch(w);
    EXPECT_EQ(seen, (std::vector<int>{1, 0, 0, 1, 0}));
    EXPECT_EQ(w.get<Position>(e)->x, 2);
}

TEST(Query, AddedVersusChangedOnReinsertion) {
    World w;
    Entity e = w.spawn(Position{});
    std::vector<std::pair<int, int>> seen;
    Runner watch([&](Query<Entity, Added<Marker>> added, Query<Entity, Changed<Marker>> changed) {
        seen.emplace_back(static_cast<int>(added.size()), static_cast<int>(changed.size()));
    });
    watch(w);
    w.insert(e, Marker{});
    watch(w);  // added, and an added one is changed
    w.insert(e, Marker{});
    watch(w);  // re-inserted: changed only
    watch(w);
    w.remove<Marker>(e);
    w.insert(e, Marker{});
    watch(w);  // removed and inserted again: added again
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 1}}));
}

TEST(Commands, ReservedIdsAndOrderOfApplication) {
    World w;
    detail::CommandQueue queue;
    Commands commands(w, queue);
    Entity e = commands.spawn(Position{1, 0}).id();
    EXPECT_FALSE(w.alive(e));  // reserved, not spawned
    commands.entity(e).insert(Velocity{1, 0}).remove<Velocity>().insert(Position{4, 0});
    commands.insert_resource(Position{1, 0});
    commands.queue([](World& world) { world.resource_mut<Position>().x += 1; });
    commands.insert_resource(Position{10, 0});
    Entity dead = w.spawn();
    w.despawn(dead);
    log::Capture capture;
    commands.entity(dead).despawn();
    commands.entity(dead).insert(Marker{});
    commands.entity(dead).remove<Marker>();
    queue.apply(w);
    EXPECT_TRUE(w.alive(e));
    EXPECT_FALSE(w.has<Velocity>(e));
    EXPECT_EQ(w.get<Position>(e)->x, 4);
    EXPECT_EQ(w.resource<Position>().x, 10);
    EXPECT_EQ(capture.lines().size(), 3u);  // warnings, no crash
    EXPECT_TRUE(queue.empty());
}

TEST(Hierarchy, OrderedChildrenRecursiveDespawnAndDespawnDescendants) {
    World w;
    detail::CommandQueue queue;
    Commands commands(w, queue);
    Entity grandchild;
    Entity root = commands.spawn(Name{"root"})
                      .with_children([&](ChildBuilder& b) {
                          b.spawn(Name{"a"});
                          b.spawn(Name{"b"}).with_children([&](ChildBuilder& bb) { grandchild = bb.spawn(Name{"c"}).id(); });
                      })
                      .id();
    queue.apply(w);
    ASSERT_EQ(w.children(root).size(), 2u);
    Entity a = w.children(root)[0], b = w.children(root)[1];
    EXPECT_EQ(w.get<Name>(a)->value, "a");
    EXPECT_EQ(w.parent(grandchild), b);
    Entity other = w.spawn();
    w.add_child(other, a);  // moves a
    EXPECT_EQ(w.children(root).size(), 1u);
    EXPECT_FALSE(w.add_child(grandchild, root));  // no cycles
    w.despawn(b);
    EXPECT_FALSE(w.alive(grandchild));
    EXPECT_FALSE(w.has<Children>(root));  // b left its parent's list
    w.despawn_descendants(other);
    EXPECT_TRUE(w.alive(other));
    EXPECT_FALSE(w.alive(a));
    EXPECT_EQ(w.entity_count(), 2u);
}

namespace {
struct Click {
    static constexpr bool propagate = true;
    int button = 0;
};
struct KeyEvent {
    int key = 0;
};
}  // namespace

TEST(Observers, RunInAttachOrderAndPropagateWithTheOriginalTarget) {
    World w;
    std::vector<std::string> log;
    Entity root = w.spawn(Name{"root"});
    Entity button = w.spawn(Name{"button"});
    Entity label = w.spawn(Name{"label"});
    w.add_child(root, button);
    w.add_child(button, label);
    auto record = [&](On<Click> c, Query<const Name> names) {
        log.push_back(std::get<0>(*names.get(c.target())).value + "<" +
                      std::get<0>(*names.get(c.original_target())).value);
    };
    w.observe(label, record);
    w.observe(button, record);
    w.observe(button, [&](On<Click> c, Commands commands) {
        log.push_back("second");
        commands.insert_resource(Position{static_cast<float>(c.event().button), 0});
    });
    w.observe(root, record);
    w.observe(label, [&](On<KeyEvent>) { log.push_back("key"); });
    w.trigger(label, Click{3});
    EXPECT_EQ(log, (std::vector<std::string>{"label<label", "button<label", "second", "root<label"}));
    EXPECT_EQ(w.resource<Position>().x, 3);  // the observer's commands were applied

    log.clear();
    w.trigger(button, KeyEvent{});  // not propagating, no observer on button
    w.trigger(label, KeyEvent{});
    EXPECT_EQ(log, (std::vector<std::string>{"key"}));

    log.clear();
    w.observe(button, [&](On<Click> c) { c.stop_propagation(); });
    w.trigger(label, Click{});
    EXPECT_EQ(log.size(), 3u);  // root not reached

    w.despawn(root);
    w.trigger(label, Click{});  // dead target: dropped
    EXPECT_EQ(log.size(), 3u);
}

TEST(Observers, SharedOnesRunForEachEntityAfterItsOwnAndOutliveAnyOne) {
    World w;
    std::vector<std::string> log;
    auto record = [&](On<Click> c, Query<const Name> names) {
        log.push_back("shared:" + std::get<0>(*names.get(c.target())).value);
    };
    auto shared = std::make_shared<const std::vector<SharedObserver>>(
        std::vector{shared_observer(record), shared_observer([&](On<KeyEvent>) { log.push_back("key"); })});
    Entity a = w.spawn(Name{"a"});
    Entity b = w.spawn(Name{"b"});
    w.observe(a, [&](On<Click>) { log.push_back("own:a"); });
    w.observe_shared(a, *shared);
    {
        detail::CommandQueue queue;
        Commands commands(w, queue);
        commands.entity(b).observe_shared(shared);
        queue.apply(w);
    }
    w.trigger(a, Click{});
    w.trigger(b, Click{});
    w.trigger(b, KeyEvent{});
    EXPECT_EQ(log, (std::vector<std::string>{"own:a", "shared:a", "shared:b", "key"}));
    log.clear();
    w.despawn(a);  // the shared observers stay for b
    shared.reset();
    w.trigger(b, Click{});
    EXPECT_EQ(log, (std::vector<std::string>{"shared:b"}));
}

TEST(Messages, CursorsPerReaderAndTwoBufferLifetime) {
    World w;
    w.add_message<int>();
    w.add_message<int>();  // again: no effect
    w.write_message(1);
    w.write_message(2);
    std::vector<int> first, second;
    Runner reader_a([&](MessageReader<int> r) {
        for (int v : r.read()) {
            first.push_back(v);
            break;  // stops early: the rest stays unread for this reader
        }
    });
    Runner reader_b([&](MessageReader<int> r) {
        for (int v : r.read()) second.push_back(v);
    });
    reader_a(w);
    reader_b(w);
    w.update_messages();
    w.write_message(3);
    reader_a(w);
    reader_a(w);
    w.update_messages();  // 1 and 2 are gone
    w.update_messages();  // 3 is gone
    reader_b(w);
    EXPECT_EQ(first, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(second, (std::vector<int>{1, 2}));
}

TEST(Query, MatchesExactlyAfterMixedInsertsAndRemoves) {
    // Storages filled in different orders and thinned by swap-removal: the query must see
    // exactly the entities that hold both components, with their own values, whether the rows
    // line up or not.
    World w;
    std::vector<Entity> all;
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < 300; ++i) all.push_back(w.spawn(Position{static_cast<float>(i), 0}));
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 300; ++i) {
            Entity e = all[(next() >> 8) % all.size()];
            switch ((next() >> 8) % 4) {
                case 0: w.insert(e, Velocity{static_cast<float>(e.index), 0}); break;
                case 1: w.remove<Velocity>(e); break;
                case 2: w.remove<Position>(e); break;
                default: w.insert(e, Position{static_cast<float>(e.index), 0}); break;
            }
        }
        std::vector<Entity> expected, got;
        for (Entity e : all)
            if (w.has<Position>(e) && w.has<Velocity>(e)) expected.push_back(e);
        for (auto [e, p, v] : Query<Entity, Mut<Position>, const Velocity>(w, {0, w.change_tick()})) {
            EXPECT_EQ(p->x, static_cast<float>(e.index));
            EXPECT_EQ(v.x, static_cast<float>(e.index));
            got.push_back(e);
        }
        std::size_t fast_count = 0;
        for (auto [p, v] : Query<Mut<Position>, const Velocity>(w, {0, w.change_tick()})) {
            EXPECT_EQ(p->x, v.x);
            ++fast_count;
        }
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected);
        EXPECT_EQ(fast_count, expected.size());
    }
}

TEST(Query, RowsThatLineUpOnlyInPartStillMatchExactly) {
    World w;
    std::vector<Entity> es;
    for (int i = 0; i < 10; ++i) es.push_back(w.spawn(Position{static_cast<float>(i), 0}, Velocity{static_cast<float>(i), 0}));
    w.remove<Position>(es[3]);  // the last row moves into row 3: rows 0-2 still line up
    std::vector<float> xs;
    for (auto [p, v] : Query<Mut<Position>, const Velocity>(w, {0, w.change_tick()})) {
        EXPECT_EQ(p->x, v.x);
        xs.push_back(p->x);
    }
    std::sort(xs.begin(), xs.end());
    EXPECT_EQ(xs, (std::vector<float>{0, 1, 2, 4, 5, 6, 7, 8, 9}));
    w.insert(es[3], Position{3, 0});  // back at the end: rows differ from row 3 on
    EXPECT_EQ((Query<const Position, const Velocity>(w, {0, w.change_tick()}).size()), 10u);
}

TEST(Query, ASystemDoesNotSeeItsOwnWritesOnItsNextRun) {
    World w;
    w.spawn(Position{});
    std::vector<int> seen;
    Runner bump([&](Query<Mut<Position>, Changed<Position>> q) {
        int n = 0;
        for (auto [p] : q) {
            p.get_mut().x += 1;
            ++n;
        }
        seen.push_back(n);
    });
    Runner other([](Query<Mut<Position>> q) {
        for (auto [p] : q) p.set_changed();
    });
    bump(w);   // sees the spawn
    bump(w);   // its own write: not seen
    other(w);  // another system's write
    bump(w);
    EXPECT_EQ(seen, (std::vector<int>{1, 0, 1}));
}

TEST(Observers, AnObserverThatDespawnsItsEntityEndsTheRun) {
    World w;
    int later = 0;
    Entity parent = w.spawn();
    Entity e = w.spawn();
    w.add_child(parent, e);
    w.observe(e, [](On<Click> c, Commands commands) { commands.entity(c.target()).despawn(); });
    w.observe(e, [&](On<Click>) { ++later; });
    w.observe(parent, [&](On<Click>) { ++later; });
    w.trigger(e, Click{});
    EXPECT_FALSE(w.alive(e));
    EXPECT_EQ(later, 0);
    EXPECT_TRUE(w.children(parent).empty());
}
