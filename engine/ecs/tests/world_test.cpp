// The world: ids, components, change ticks, queries, commands, hierarchy, observers.
#include "engine/ecs/ecs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <numeric>
#include <set>
#include <tuple>
#include <string>
#include <vector>

using namespace engine;

namespace {

struct Position {
    float x = 0, y = 0;
    // set_if_neq compares with this, so the Mut test depends on it.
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
    // F is deduced from the lambda and needed only here; the stored system is type-erased, so
    // runners of different lambdas differ in nothing but their type.
    explicit Runner(F f) : system(detail::make_system<void>(std::move(f))) {}
    // Commands recorded during the run take effect only once the system has returned, when the
    // queue is applied to the same world.
    void operator()(World& w) {
        system->run(w, queue);
        queue.apply(w);
    }
    // Holds what a system remembers between runs, such as the tick of its last run or a message
    // reader's cursor. Building a new system for each run would make every run look like the
    // first.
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
    // Inserting through a stale id must fail outright; the next check makes sure the component did
    // not land on b, which now owns the same index.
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
    // A bundle is flattened: Velocity and Marker end up as separate components, which the take and
    // has calls below rely on.
    Entity e = w.spawn(Position{1, 0}, bundle(Velocity{2, 0}, Marker{}));
    auto first = *w.component_ticks<Position>(e);
    EXPECT_EQ(first.added, first.changed);
    // Moves time forward between the two inserts. Without it both could carry the same tick, and
    // the check for a later `changed` would have nothing to tell apart.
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
    // While this guard is in scope, a fatal error surfaces as a log::FatalError that the test can
    // catch.
    log::FatalThrows guard;
    try {
        (void)w.resource<Velocity>();
        FAIL();
    } catch (const log::FatalError& e) {
        // The message has to name the resource type that was asked for, so that a failed lookup
        // can be traced to its cause.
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
    // a gives 1 + 10 * 1 = 11. b has no Velocity, so v is null and it gives 2 + 100 = 102. c is
    // dropped by its Marker, and the fourth entity has no Position.
    for (auto [e, p, v] : Query<Entity, const Position, Opt<const Velocity>, Without<Marker>>(w, t))
        xs.push_back(p.x + (v ? 10 * v->x : 0) + (e == b ? 100 : 0));
    EXPECT_EQ(xs, (std::vector<float>{11, 102}));
    // a passes through Velocity and c through Marker; b has neither, and the fourth entity lacks
    // the Position being fetched.
    EXPECT_EQ((Query<const Position, Or<With<Marker>, With<Velocity>>>(w, t).size()), 2u);
    EXPECT_EQ((Query<const Position, With<Other>>(w, t).size()), 0u);  // no storage at all
    auto one = Query<Entity, With<Marker>>(w, t).single();
    ASSERT_TRUE(one);
    EXPECT_EQ(std::get<0>(*one), c);
    // Three entities have a Position, so single() reports Several; for Other, which nobody holds,
    // it reports None.
    EXPECT_EQ((Query<With<Position>>(w, t).single().error()), SingleError::Several);
    EXPECT_EQ((Query<With<Other>>(w, t).single().error()), SingleError::None);
    EXPECT_EQ((Query<Entity>(w, t).size()), 4u);
    auto got = Query<const Position, const Velocity>(w, t).get(a);
    ASSERT_TRUE(got);
    EXPECT_EQ(std::get<1>(*got).x, 1);
    // b has a Position but no Velocity, so a lookup by id fails just as iteration would skip it.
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
    // Writes the value that is already there, so set_if_neq finds no difference and must leave the
    // change tick alone.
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
    // In order: the spawn, nothing after the read, nothing after the equal write, one after the
    // real write, and nothing when no system ran in between.
    EXPECT_EQ(seen, (std::vector<int>{1, 0, 0, 1, 0}));
    EXPECT_EQ(w.get<Position>(e)->x, 2);
}

TEST(Query, AddedVersusChangedOnReinsertion) {
    World w;
    Entity e = w.spawn(Position{});
    // Each pair holds the number of added and then of changed markers seen in one run. The first
    // is {0, 0} because e starts without a Marker.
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
    // The id is usable at once, so further commands can refer to the entity before the queue has
    // created it.
    Entity e = commands.spawn(Position{1, 0}).id();
    EXPECT_FALSE(w.alive(e));  // reserved, not spawned
    // The order matters here: Velocity must be gone at the end, and the later Position of 4 must
    // win over the spawned 1.
    commands.entity(e).insert(Velocity{1, 0}).remove<Velocity>().insert(Position{4, 0});
    commands.insert_resource(Position{1, 0});
    // The closure needs the resource from the command before it. In order, x goes 1, then 2, then
    // is replaced by 10; if the closure ran last, it would end at 11.
    commands.queue([](World& world) { world.resource_mut<Position>().x += 1; });
    commands.insert_resource(Position{10, 0});
    // Spawned and despawned directly on the world, so the three commands recorded below already
    // target a dead id when the queue is applied.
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
    // One line for each of the despawn, insert and remove aimed at the dead entity; the commands
    // for e still go through.
    EXPECT_EQ(capture.lines().size(), 3u);  // warnings, no crash
    EXPECT_TRUE(queue.empty());
}

TEST(Hierarchy, OrderedChildrenRecursiveDespawnAndDespawnDescendants) {
    World w;
    detail::CommandQueue queue;
    Commands commands(w, queue);
    // Filled in by the innermost closure, which is possible because the builder hands out the
    // reserved id before anything is applied.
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
    // add_child on an entity that already has a parent takes it out of the old list first, so root
    // drops from two children to one.
    w.add_child(other, a);  // moves a
    EXPECT_EQ(w.children(root).size(), 1u);
    // grandchild sits under b, which sits under root, so making root its child would close a loop.
    // The call returns false.
    EXPECT_FALSE(w.add_child(grandchild, root));  // no cycles
    w.despawn(b);
    EXPECT_FALSE(w.alive(grandchild));
    // b was root's last remaining child. An emptied list is not kept: the Children component
    // itself goes away.
    EXPECT_FALSE(w.has<Children>(root));  // b left its parent's list
    w.despawn_descendants(other);
    EXPECT_TRUE(w.alive(other));
    EXPECT_FALSE(w.alive(a));
    // Five entities were created. b took grandchild with it and a went as a descendant of other,
    // which leaves root and other.
    EXPECT_EQ(w.entity_count(), 2u);
}

namespace {
struct Click {
    // Opts in to travelling up the parent chain. KeyEvent has no such member and stays on the
    // entity it was triggered on.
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
    // Logs "current<original". Both lookups are dereferenced unchecked, so each entity on the path
    // needs a Name.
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
    // Label comes first, then button's two observers in the order they were attached, then root.
    // The part after "<" stays label throughout, since the original target does not change on the
    // way up.
    EXPECT_EQ(log, (std::vector<std::string>{"label<label", "button<label", "second", "root<label"}));
    EXPECT_EQ(w.resource<Position>().x, 3);  // the observer's commands were applied

    log.clear();
    w.trigger(button, KeyEvent{});  // not propagating, no observer on button
    w.trigger(label, KeyEvent{});
    EXPECT_EQ(log, (std::vector<std::string>{"key"}));

    log.clear();
    // Attached after button's other two observers, which therefore still run: label, button and
    // "second" make three entries.
    w.observe(button, [&](On<Click> c) { c.stop_propagation(); });
    w.trigger(label, Click{});
    EXPECT_EQ(log.size(), 3u);  // root not reached

    // Despawning root takes button and label with it, so the trigger that follows aims at a dead
    // entity and the log keeps its three entries.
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
    // One list of observers that serves several entities: a gets it directly from the world, b
    // through a command that is handed the shared pointer.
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
        // b has no observers until the queue is applied, so this must come before the first
        // trigger on b.
        queue.apply(w);
    }
    w.trigger(a, Click{});
    w.trigger(b, Click{});
    w.trigger(b, KeyEvent{});
    EXPECT_EQ(log, (std::vector<std::string>{"own:a", "shared:a", "shared:b", "key"}));
    log.clear();
    w.despawn(a);  // the shared observers stay for b
    // Drops the test's own handle too. With a gone as well, b's observers must be kept alive by
    // what the world holds.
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
        // The cursor advances as each message is handed out, so breaking on 1 counts 1 as read and
        // leaves 2 for the next run.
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
    // A message survives the first update after it was written and is dropped by the second. 1 and
    // 2 can still be read here.
    w.update_messages();
    w.write_message(3);
    reader_a(w);
    reader_a(w);
    w.update_messages();  // 1 and 2 are gone
    w.update_messages();  // 3 is gone
    reader_b(w);
    // Reader a takes one message per run: 1, then 2 after the first update, then 3. Reader b does
    // not run again until 3 is gone, so it never sees it.
    EXPECT_EQ(first, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(second, (std::vector<int>{1, 2}));
}

TEST(Query, MatchesExactlyAfterMixedInsertsAndRemoves) {
    // Storages filled in different orders and thinned by swap-removal: the query must see
    // exactly the entities that hold both components, with their own values, whether the rows
    // line up or not.
    World w;
    std::vector<Entity> all;
    // A fixed seed gives the same sequence of operations on each run, so a failure can be
    // reproduced.
    std::uint32_t seed = 12345;
    // Unsigned arithmetic wraps as intended. Callers shift away the low 8 bits because the low
    // bits of such a generator repeat with short periods.
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    // In a fresh world the i-th spawn gets index i, so x equals the entity's index from the start.
    // The later inserts write e.index too, which lets a wrongly paired row show up as a wrong
    // value.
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
        // The same pair is queried without Entity. Comparing x alone would miss rows that are
        // skipped or visited twice, so the rows are counted as well.
        std::size_t fast_count = 0;
        for (auto [p, v] : Query<Mut<Position>, const Velocity>(w, {0, w.change_tick()})) {
            EXPECT_EQ(p->x, v.x);
            ++fast_count;
        }
        // Iteration order is not part of the contract. `expected` needs no sorting, because `all`
        // is in index order and nothing is despawned.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected);
        EXPECT_EQ(fast_count, expected.size());
    }
}

TEST(Query, RowsThatLineUpOnlyInPartStillMatchExactly) {
    World w;
    std::vector<Entity> es;
    for (int i = 0; i < 10; ++i) es.push_back(w.spawn(Position{static_cast<float>(i), 0}, Velocity{static_cast<float>(i), 0}));
    // Position rows now hold 0, 1, 2, 9, 4 to 8 while Velocity still holds 0 to 9. Pairing by row
    // number alone would match 9 with 3.
    w.remove<Position>(es[3]);  // the last row moves into row 3: rows 0-2 still line up
    std::vector<float> xs;
    for (auto [p, v] : Query<Mut<Position>, const Velocity>(w, {0, w.change_tick()})) {
        EXPECT_EQ(p->x, v.x);
        xs.push_back(p->x);
    }
    std::sort(xs.begin(), xs.end());
    EXPECT_EQ(xs, (std::vector<float>{0, 1, 2, 4, 5, 6, 7, 8, 9}));
    // Both storages have ten rows again, yet Position has 9 in row 3 and 3 in row 9. Equal lengths
    // must not be taken for equal order.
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
        // Marks the component as changed without touching its value.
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
    // The despawn is only a queued command, so `later` stays at 0 only if the queue is applied
    // before the next observer is called. The event must not climb to the parent either.
    w.observe(e, [](On<Click> c, Commands commands) { commands.entity(c.target()).despawn(); });
    w.observe(e, [&](On<Click>) { ++later; });
    w.observe(parent, [&](On<Click>) { ++later; });
    w.trigger(e, Click{});
    EXPECT_FALSE(w.alive(e));
    EXPECT_EQ(later, 0);
    EXPECT_TRUE(w.children(parent).empty());
}

// ---- storage: sparse pages, index reuse, rows in unrelated orders, long sessions

namespace {

// A small deterministic generator for shuffles and operation sequences.
struct Lcg {
    std::uint32_t state;
    // Returns a value in [0, bound); bound must not be zero. The shift leaves 24 bits, so a bound
    // above 2^24 would never be fully covered.
    std::uint32_t next(std::uint32_t bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    }
};

// Sets index to row, or clears index when `set` is false, in which case row is ignored.
struct SparseOp {
    bool set;
    std::uint32_t index, row;
};

// Rows always rise by one while the index moves by step: run_of(P + 9, 10, 0, -1) maps P + 9 to
// row 0 and goes down to P at row 9. `first` must fit in an int because the sum is signed.
std::vector<SparseOp> run_of(std::uint32_t first, std::uint32_t count, std::uint32_t row, int step = 1) {
    std::vector<SparseOp> ops;
    for (std::uint32_t i = 0; i < count; ++i)
        ops.push_back({true, static_cast<std::uint32_t>(static_cast<int>(first) + step * static_cast<int>(i)), row + i});
    return ops;
}

// Joins sequences so that a's operations are replayed before b's.
std::vector<SparseOp> operator+(std::vector<SparseOp> a, const std::vector<SparseOp>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<SparseOp> clears(std::vector<std::uint32_t> indices) {
    std::vector<SparseOp> ops;
    for (auto i : indices) ops.push_back({false, i, 0});
    return ops;
}

std::vector<SparseOp> random_ops(std::uint32_t seed, std::uint32_t span, int n) {
    Lcg rng{seed};
    std::vector<SparseOp> ops;
    // Braced initialisers are evaluated left to right, so the three draws happen in a fixed order.
    // About two in three operations set; the rest clear and ignore their row.
    for (int i = 0; i < n; ++i) ops.push_back({rng.next(3) != 0, rng.next(span), rng.next(100000)});
    return ops;
}

}  // namespace

TEST(SparseIndex, AgreesWithAMapAcrossPageShapes) {
    constexpr std::uint32_t P = detail::SparseIndex::kPageSize;
    struct Case {
        const char* name;
        std::vector<SparseOp> ops;
        // Zero means that each page is either empty or a plain run, where index and row rise
        // together. Clearing 3 out of 0 to 7 breaks the run and costs one array.
        std::size_t array_pages;  // pages that need a row array at the end
    };
    const std::vector<Case> cases = {
        {"in order across three pages", run_of(0, 3 * P, 0), 0},
        {"a run that starts mid-page and crosses a boundary", run_of(P - 5, 10, 7), 0},
        {"a run grown downwards", run_of(P + 9, 10, 0, -1) + run_of(0, 0, 0), 1},
        {"the last row leaves, then the first", run_of(0, 8, 0) + clears({7, 0}), 0},
        {"a hole in a run", run_of(0, 8, 0) + clears({3}), 1},
        {"an emptied array page is freed", run_of(0, 8, 0) + clears({3, 0, 1, 2, 4, 5, 6, 7}), 0},
        {"an emptied run starts over", run_of(0, 4, 0) + clears({3, 2, 1, 0}) + run_of(9, 3, 50), 0},
        {"rows moved as by a swap-remove", run_of(0, 6, 0) + clears({1}) + std::vector<SparseOp>{{true, 5, 1}} + clears({5}) +
                                               std::vector<SparseOp>{{true, 5, 5}},
         1},
        {"clearing what is absent", clears({0, 5, P, 40 * P}), 0},
        {"a very high index", std::vector<SparseOp>{{true, (1u << 26) + 3, 4}, {true, 2, 9}} + clears({(1u << 26) + 2}), 0},
        {"random within one page", random_ops(1, P, 3000), 1},
        {"random across page edges", random_ops(2, 4 * P, 6000), 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        detail::SparseIndex index;
        // The reference: both structures receive the same operations and must then give the same
        // answers.
        std::map<std::uint32_t, std::uint32_t> model;
        for (const auto& op : c.ops) {
            if (op.set) {
                index.set(op.index, op.row);
                model[op.index] = op.row;
            } else {
                index.clear(op.index);
                model.erase(op.index);
            }
        }
        // Page edges and the highest possible indices are probed even if no operation touched
        // them; those must read as npos. Indices that were set or cleared are added below.
        std::set<std::uint32_t> probes = {0, 1, P - 1, P, P + 1, 2 * P - 1, 2 * P, 3 * P, (1u << 26) + 3, UINT32_MAX - 1,
                                          UINT32_MAX};
        for (const auto& op : c.ops) probes.insert(op.index);
        for (std::uint32_t i : probes) {
            auto it = model.find(i);
            EXPECT_EQ(index.get(i), it == model.end() ? detail::SparseIndex::npos : it->second) << "index " << i;
        }
        // Only expectations of zero or one are compared exactly. For the random case over several
        // pages it is enough that some page needs an array.
        if (c.array_pages <= 1) {
            EXPECT_EQ(index.array_pages(), c.array_pages);
        } else {
            EXPECT_GE(index.array_pages(), 1u);
        }
    }
}

TEST(World, IndicesReusedAcrossPagesKeepComponentsAndIdsApart) {
    World w;
    constexpr int kCount = 3000;
    std::vector<Entity> ids;
    // Every i divisible by 3 also gets a Velocity of 1, so the two storages have different lengths
    // and different rows for the same entity.
    for (int i = 0; i < kCount; ++i)
        ids.push_back(i % 3 ? w.spawn(Position{static_cast<float>(i), 0}) : w.spawn(Position{static_cast<float>(i), 0}, Velocity{1, 0}));
    // Despawn around the page edges and in the middle of pages.
    std::set<int> gone;
    for (int i : {0, 1, 1022, 1023, 1024, 1025, 2047, 2048, 2999, 500, 1500, 2500}) gone.insert(i);
    for (int i : gone) ASSERT_TRUE(w.despawn(ids[i]));
    std::vector<Entity> fresh;
    // Exactly as many spawns as despawns, so each freed index has to be taken again. The new ones
    // carry -1 to set them apart from the old value of 1.
    for (std::size_t i = 0; i < gone.size(); ++i) fresh.push_back(w.spawn(Velocity{-1, 0}));
    std::set<std::uint32_t> reused;
    for (Entity e : fresh) reused.insert(e.index);
    std::set<std::uint32_t> freed;
    for (int i : gone) freed.insert(ids[i].index);
    // Compared as sets, since the order in which indices come back is not promised.
    EXPECT_EQ(reused, freed);  // every freed index comes back ...
    for (int i : gone) {
        EXPECT_FALSE(w.alive(ids[i]));  // ... under a new generation
        EXPECT_EQ(w.get<Position>(ids[i]), nullptr);
        EXPECT_EQ(w.get<Velocity>(ids[i]), nullptr);
    }
    for (Entity e : fresh) {
        // A reused index must not inherit the Position of the entity that held it before.
        EXPECT_FALSE(w.has<Position>(e));
        EXPECT_EQ(w.get<Velocity>(e)->x, -1);
    }
    for (int i = 0; i < kCount; ++i) {
        if (gone.count(i)) continue;
        ASSERT_EQ(w.get<Position>(ids[i])->x, static_cast<float>(i));
        EXPECT_EQ(w.has<Velocity>(ids[i]), i % 3 == 0);
    }
    // Queries hand out the current ids.
    std::set<Entity> expected(fresh.begin(), fresh.end()), seen;
    for (int i = 0; i < kCount; i += 3)
        if (!gone.count(i)) expected.insert(ids[i]);
    for (auto [e, v] : w.query<Entity, const Velocity>()) seen.insert(e);
    EXPECT_EQ(seen, expected);
}

TEST(Query, RowsInUnrelatedOrdersStillPairUp) {
    // Velocity is stored in spawn order, Position inserted in a shuffled order and Marker on a part,
    // so no two storages share their rows; sizes straddle the lengths the iteration takes at once.
    for (int count : {5, 63, 64, 65, 200, 2500}) {
        SCOPED_TRACE(count);
        World w;
        std::vector<Entity> ids;
        for (int i = 0; i < count; ++i) ids.push_back(w.spawn(Velocity{static_cast<float>(i), 0}));
        std::vector<int> order(static_cast<std::size_t>(count));
        std::iota(order.begin(), order.end(), 0);
        Lcg rng{static_cast<std::uint32_t>(count)};
        // A Fisher-Yates shuffle; the bound of i + 1 lets an element stay where it is. Seeding
        // with count makes each size repeatable.
        for (int i = count - 1; i > 0; --i) std::swap(order[i], order[rng.next(static_cast<std::uint32_t>(i + 1))]);
        for (int i : order)
            if (i % 4 != 1) w.insert(ids[i], Position{static_cast<float>(i), 0});
        // Marker does not depend on Position: entity 5 gets a Marker but no Position, since 5 % 4
        // is 1, so a query for both must leave it out.
        for (int i : order)
            if (i % 5 == 0) w.insert(ids[i], Marker{});
        const auto index_of = [&](Entity e) { return static_cast<int>(std::find(ids.begin(), ids.end(), e) - ids.begin()); };

        // Multisets, so an entity that is visited twice shows up as a difference.
        std::multiset<int> both, with_marker, without_marker, opt;
        for (auto [e, p, v] : w.query<Entity, Mut<Position>, const Velocity>()) {
            EXPECT_EQ(p->x, v.x);
            EXPECT_EQ(index_of(e), static_cast<int>(v.x));
            p.get_mut().y = 1;
            both.insert(static_cast<int>(v.x));
        }
        // Both x values equal i, so a correct pair adds up to 2 * i, which is what want_marker
        // holds.
        for (auto [v, p] : w.query<const Velocity, const Position, With<Marker>>()) with_marker.insert(static_cast<int>(v.x + p.x));
        for (auto [v] : w.query<const Velocity, Without<Marker>, With<Position>>()) without_marker.insert(static_cast<int>(v.x));
        for (auto [v, p] : w.query<const Velocity, Opt<const Position>>()) {
            EXPECT_EQ(p != nullptr, static_cast<int>(v.x) % 4 != 1);
            opt.insert(static_cast<int>(v.x));
        }
        std::multiset<int> want_both, want_marker, want_without, want_opt;
        // Entity 5 is expected only in the optional query, 10 in `both` and as 20 in the marker
        // set, and 2 in `both` and the unmarked set.
        for (int i = 0; i < count; ++i) {
            want_opt.insert(i);
            if (i % 4 == 1) continue;
            want_both.insert(i);
            if (i % 5 == 0)
                want_marker.insert(2 * i);
            else
                want_without.insert(i);
        }
        EXPECT_EQ(both, want_both);
        EXPECT_EQ(with_marker, want_marker);
        EXPECT_EQ(without_marker, want_without);
        EXPECT_EQ(opt, want_opt);
        for (int i = 0; i < count; ++i) {
            if (i % 4 != 1) {
                EXPECT_EQ(w.get<Position>(ids[i])->y, 1);  // every write landed on its own entity
            }
        }

        // Change filters over the same scattered rows.
        std::vector<int> seen;
        Runner watch([&](Query<const Velocity, Changed<Position>> q) { seen.push_back(static_cast<int>(q.size())); });
        watch(w);
        // get_mut marks the component even though the returned pointer is not used.
        for (int i = 0; i < count; i += 7)
            if (i % 4 != 1) w.get_mut<Position>(ids[i]);
        watch(w);
        int marked = 0;
        // For a count of 63 the multiples of 7 are nine values, of which 21 and 49 have no
        // Position, so 7 are marked. `seen` is then {47, 7}.
        for (int i = 0; i < count; i += 7) marked += i % 4 != 1;
        EXPECT_EQ(seen, (std::vector<int>{static_cast<int>(want_both.size()), marked}));
    }
}

TEST(ChangeTicks, StayExactAcrossTheWrapOfTheStoredTicks) {
    // Components and resources keep 32 bits of their ticks; systems compare full ticks. Runs
    // around the wrap point and after billions of ticks must see exactly the changes since their
    // last run.
    for (Tick start : {Tick{0}, (Tick{1} << 32) - 3, (Tick{1} << 33) + (Tick{1} << 31) - 2, Tick{5} << 32}) {
        SCOPED_TRACE(start);
        World w;
        // Done before anything is spawned, so every stored tick starts out close to the chosen
        // point. From 2^32 - 3, the low 32 bits wrap within the first few ticks.
        w.skip_change_ticks(start);
        Entity a = w.spawn(Position{});
        Entity b = w.spawn(Position{});
        w.insert_resource(Velocity{});
        std::vector<std::tuple<int, int, bool>> seen;  // changed, added, resource changed
        Runner watch([&](Query<Entity, Changed<Position>> changed, Query<Entity, Added<Position>> added, Res<Velocity> v) {
            seen.emplace_back(static_cast<int>(changed.size()), static_cast<int>(added.size()), v.is_changed());
        });
        watch(w);  // sees both spawns and the resource
        for (int i = 0; i < 4; ++i) {
            *w.get_mut<Position>(a) = Position{1, 0};  // each round crosses a few ticks, wrapping for some starts
            watch(w);
        }
        // Asking for mutable access is enough to mark the resource. Together with the replaced
        // Position on b this gives {1, 0, true}: one changed, none added.
        w.get_resource_mut<Velocity>();
        w.insert(b, Position{});
        watch(w);
        watch(w);
        EXPECT_EQ(seen, (std::vector<std::tuple<int, int, bool>>{
                            {2, 2, true}, {1, 0, false}, {1, 0, false}, {1, 0, false}, {1, 0, false}, {1, 0, true}, {0, 0, false}}));
        auto ticks = *w.component_ticks<Position>(b);
        // A fresh world counts from 1, hence start + 1. The full tick must be restored although
        // only 32 bits of it are stored.
        EXPECT_EQ(ticks.added, start + 1);
        EXPECT_LT(ticks.added, ticks.changed);
        EXPECT_LT(ticks.changed, w.change_tick());
    }
}

TEST(ChangeTicks, LongIdleValuesStayOlderThanAnyRecentRun) {
    World w;
    Entity still = w.spawn(Position{});
    Entity moved = w.spawn(Position{});
    std::vector<int> seen;
    Runner watch([&](Query<Entity, Changed<Position>> q) { seen.push_back(static_cast<int>(q.size())); });
    watch(w);
    // Billions of ticks pass (other systems running) while this one keeps running now and then.
    for (int i = 0; i < 12; ++i) {
        // Twelve steps of 2^29 add up to more than 2^32, so the stored 32 bits alone could make
        // the untouched values look new again. Each run in between must still see nothing.
        w.skip_change_ticks(Tick{1} << 29);
        watch(w);
    }
    w.get_mut<Position>(moved);
    watch(w);
    watch(w);
    EXPECT_EQ(seen, (std::vector<int>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}));
    // A value untouched for that long reads as old, yet never from the future.
    auto ticks = *w.component_ticks<Position>(still);
    EXPECT_LE(ticks.changed, w.change_tick());
    // The reported age has an upper bound: a value left idle for longer is held at roughly the
    // maximum age, give or take one check period, and its true tick is no longer known.
    EXPECT_GE(ticks.changed + detail::kMaxTickAge + detail::kTickCheckPeriod, w.change_tick());
}
