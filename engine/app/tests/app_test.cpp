// The app: plugins, stages and apply points, order, conditions, states, fixed steps, messages, exit.
#include "engine/app/app.hpp"
#include "engine/app/diagnostics.hpp"
#include "engine/app/random.hpp"
#include "engine/app/testing.hpp"
#include "engine/log/log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace engine;
using namespace std::chrono_literals;

namespace {

enum class GameState { Loading, Menu, Game, ShipSelection };
// The States tests pass values through variant_name, which turns GameState::Loading into
// "Loading"; a new enumerator has to be added to this list as well.
ENGINE_REFLECT_ENUM(GameState, Loading, Menu, Game, ShipSelection)

struct Log {
    std::vector<std::string> lines;
};
struct Marker {};
// Serves as a resource in most tests here and as a component in the ExclusiveSystems test, where
// two entities carry one each.
struct Counter {
    int value = 0;
    bool operator==(const Counter&) const = default;
};
struct Ping {
    int n = 0;
};

// The test must call init_resource<Log>() first. The reference points into the world's resource,
// so lines(app).clear() empties the real log between two phases of a test.
std::vector<std::string>& lines(App& app) { return app.world().resource_mut<Log>().lines; }

// A plugin that records the moment of its build, so the order of the lines is the order of the
// builds. Log must exist before add_plugins is called.
struct Inner {
    std::string name;
    void build(App& app) const { app.world().resource_mut<Log>().lines.push_back(name); }
};
// Adds further plugins from inside its own build; its line is pushed first, so the nested builds
// must appear after "outer" and before whatever follows Outer in the caller's list.
struct Outer {
    void build(App& app) const {
        app.world().resource_mut<Log>().lines.push_back("outer");
        app.add_plugins(Inner{"inner1"}, Inner{"inner2"});
    }
};

}  // namespace

TEST(App, PluginsBuildAtOnceDepthFirstInOrder) {
    auto app = engine::testing::headless_app();
    app.init_resource<Log>();
    // The tuple is unpacked in place: "b" and "c" build after all that Outer adds, not ahead of
    // its nested plugins.
    app.add_plugins(Inner{"a"}, Outer{}, std::tuple(Inner{"b"}, Inner{"c"}));
    EXPECT_EQ(lines(app), (std::vector<std::string>{"a", "outer", "inner1", "inner2", "b", "c"}));
}

namespace {
// The spawn is queued, so a query finds the marker only after the commands have been applied. That
// delay is what count_markers measures.
void spawn_marker(Commands commands) { commands.spawn(Marker{}); }
void count_markers(Query<With<Marker>> q, ResMut<Log> log) {
    log.get_mut().lines.push_back(std::to_string(q.size()));
}
void first_sys(ResMut<Log> log) { log.get_mut().lines.push_back("first"); }
void second_sys(ResMut<Log> log) { log.get_mut().lines.push_back("second"); }
void third_sys(ResMut<Log> log) { log.get_mut().lines.push_back("third"); }
}  // namespace

TEST(App, CommandsApplyAtStageEndAndBetweenChainedSystems) {
    auto app = engine::testing::headless_app();
    app.init_resource<Log>();
    app.add_systems(Update, spawn_marker, count_markers);           // same stage: not yet visible
    app.add_systems(PostUpdate, count_markers);                       // next stage: visible
    // Two spawns happen in the frame. Update counts 0 because the first is still queued,
    // PostUpdate counts 1, and here the second spawn is applied before the chained count, which
    // gives 2.
    app.add_systems(Last, chain(spawn_marker, count_markers));       // chain: applied between
    app.update();
    EXPECT_EQ(lines(app), (std::vector<std::string>{"0", "1", "2"}));
}

TEST(App, StartupRunsOnceBeforeTheFirstFrameAndStagesRunInOrder) {
    auto app = engine::testing::headless_app();
    app.init_resource<Log>();
    // The stages are registered in a scrambled order, so the expected log can come only from the
    // stage order and not from registration.
    for (auto [stage, name] : {std::pair{Last, "last"}, {Update, "update"}, {FixedUpdate, "fixed"},
                               {StateTransition, "transition"}, {PreUpdate, "pre"}, {First, "first"},
                               {Startup, "startup"}, {PostUpdate, "post"}}) {
        // The lambda captures its own copy of the name, because the system runs long after this
        // loop iteration has ended.
        std::string n = name;
        app.add_systems(stage, [n](ResMut<Log> log) { log.get_mut().lines.push_back(n); });
    }
    // A frame of exactly one default timestep fills the accumulator for one fixed step. The
    // zero-length frame after it adds nothing, so the second half of the log has no "fixed", and
    // no "startup" either.
    app.update(FixedTime::kDefaultTimestep);
    app.update(Duration::zero());
    EXPECT_EQ(lines(app), (std::vector<std::string>{"startup", "first", "pre", "transition", "fixed", "update", "post",
                                                     "last", "first", "pre", "transition", "update", "post", "last"}));
}

TEST(App, BeforeAfterAndRegistrationOrder) {
    auto app = engine::testing::headless_app();
    app.init_resource<Log>();
    // Registration order is third, first, second. The constraints put second ahead of both others;
    // nothing orders third against first, so those two keep their registration order.
    app.add_systems(Update, system(third_sys).after(second_sys), first_sys);
    app.add_systems(Update, system(second_sys).before(first_sys));
    app.update();
    EXPECT_EQ(lines(app), (std::vector<std::string>{"second", "third", "first"}));
}

TEST(App, RunConditionsCombineAndKeepTheirOwnTicks) {
    auto app = engine::testing::headless_app();
    app.init_resource<Log>();
    app.init_state(GameState::Menu);
    // Builds a system that logs its label. The label is captured by value because the parameter n
    // is gone once add returns.
    auto add = [](std::string n) { return [n](ResMut<Log> log) { log.get_mut().lines.push_back(n); }; };
    app.add_systems(Update,
                    system(add("changed")).run_if(in_state(GameState::Menu) && resource_changed<Counter>),
                    system(add("absent")).run_if(!resource_exists<Counter>),
                    system(add("either")).run_if(in_state(GameState::Game) || resource_exists<Counter>),
                    system(add("custom")).run_if([](OptRes<Counter> c) { return c && c->value > 1; }));
    // Counter does not exist yet: the conditions that look at it yield false instead of stopping
    // the app, and "absent" is the one that holds.
    app.update();
    EXPECT_EQ(lines(app), (std::vector<std::string>{"absent"}));
    lines(app).clear();
    // With value 1 the custom condition 1 > 1 is false. The first of the two updates logs
    // "changed" and "either", the second just "either", since Counter was not touched in between.
    app.insert_resource(Counter{1});
    app.update();
    app.update();  // unchanged since the condition last ran
    EXPECT_EQ(lines(app), (std::vector<std::string>{"changed", "either", "either"}));
    lines(app).clear();
    // Writing through resource_mut counts as a change, so "changed" fires again, and 2 > 1 now
    // lets "custom" run too.
    app.world().resource_mut<Counter>().value = 2;
    app.update();
    EXPECT_EQ(lines(app), (std::vector<std::string>{"changed", "either", "custom"}));
}

TEST(App, GroupConditionIsEvaluatedOncePerRunAndOnMessageMarksRead) {
    auto app = engine::testing::headless_app();
    app.init_resource<Log>();
    app.add_message<Ping>();
    int evaluations = 0;
    // Counts how often the group's condition is evaluated. It stands on the left of && and returns
    // true, so on_message decides whether the group runs.
    auto counted = [&evaluations](OptRes<Counter>) {
        ++evaluations;
        return true;
    };
    app.add_systems(Update, group(first_sys, second_sys).run_if(Condition(counted) && on_message<Ping>));
    app.update();
    EXPECT_EQ(evaluations, 1);
    EXPECT_TRUE(lines(app).empty());
    app.world().write_message(Ping{});
    app.update();
    app.update();  // the condition's cursor has seen the message
    EXPECT_EQ(lines(app), (std::vector<std::string>{"first", "second"}));
    // Three updates give three evaluations; a check per system would have given six. The group ran
    // in the second update alone, when the message was new to the condition.
    EXPECT_EQ(evaluations, 3);
}

namespace {
struct SwitchTimer {
    Timer timer;
    GameState target;
};
// Advances the timer by the frame's delta and, once it finishes, asks for the target state. It
// takes the timer as a required ResMut, so it is registered with a resource_exists condition that
// keeps it from running after the timer is removed.
void switch_state(Res<Time> time, ResMut<SwitchTimer> timer, NextState<GameState> next, Commands commands) {
    if (!timer.get_mut().timer.tick(time->delta()).finished()) return;
    // The removal is queued, so timer->target can still be read on the next line.
    commands.remove_resource<SwitchTimer>();
    // next is a by-value handle, but it shares its slot with the world's NextState resource, so
    // the request reaches the app.
    next.set(timer->target);
}
}  // namespace

TEST(States, TimedSwitchTakesEffectAtTheNextTransitionPoint) {
    auto app = engine::testing::headless_app();
    app.init_state(GameState::Game);
    app.add_systems(Update, system(switch_state).run_if(resource_exists<SwitchTimer>));
    app.insert_resource(SwitchTimer{Timer::once(3s), GameState::ShipSelection});
    app.advance(2990ms);
    EXPECT_EQ(app.state<GameState>(), GameState::Game);
    // 20 ms makes two frames, 16.67 ms and 3.33 ms. The first brings the timer to about 3006.67 ms
    // and files the request in Update; the second passes StateTransition, where the switch
    // happens. A single frame would leave the state at Game.
    app.advance(20ms);
    EXPECT_EQ(app.state<GameState>(), GameState::ShipSelection);
    EXPECT_FALSE(app.world().has_resource<SwitchTimer>());
}

TEST(States, ExitThenCommandsThenEnterAndSameStateRequestDoesNothing) {
    auto app = engine::testing::headless_app();
    app.init_resource<Log>();
    app.init_state(GameState::Loading);
    auto note = [](std::string n) { return [n](ResMut<Log> log) { log.get_mut().lines.push_back(n); }; };
    app.add_systems(OnEnter{GameState::Loading}, note("enter loading"));
    // Two systems share this exit. The Counter one of them inserts must be applied before
    // OnEnter(Menu) runs, because the system there requires it through Res.
    app.add_systems(OnExit{GameState::Loading}, note("exit loading"),
                    [](Commands c) { c.insert_resource(Counter{7}); });
    app.add_systems(OnEnter{GameState::Menu}, [](Res<Counter> c, ResMut<Log> log) {
        log.get_mut().lines.push_back("enter menu " + std::to_string(c->value));
    });
    // Never expected in the log: it would show up if the request for the current state ran a
    // transition.
    app.add_systems(OnExit{GameState::Menu}, note("exit menu"));
    app.add_systems(Update, [](State<GameState> s, ResMut<Log> log) {
        log.get_mut().lines.push_back(std::string("update ") + std::string(variant_name(s.get())));
    });
    app.update();
    // The request is set from outside any system, before the frame starts, so this same update
    // performs the transition ahead of Update and logs "update Menu".
    app.world().resource<NextState<GameState>>().set(GameState::Menu);
    app.update();
    app.world().resource<NextState<GameState>>().set(GameState::Menu);  // already current
    app.update();
    EXPECT_EQ(lines(app), (std::vector<std::string>{"enter loading", "update Loading", "exit loading",
                                                     "enter menu 7", "update Menu", "update Menu"}));
    // Each default frame of 16.67 ms runs at least one fixed step, so messages age every frame.
    // The initial transition, from frame 1, is dropped in frame 3, while the one from frame 2 is
    // still in the older buffer.
    auto& transitions = app.world().messages<StateTransitionEvent<GameState>>();
    ASSERT_EQ(transitions.size(), 1u);  // the initial one has expired; the same-state request wrote none
    EXPECT_EQ(transitions.at(transitions.oldest_id()).exited, GameState::Loading);
    EXPECT_EQ(transitions.at(transitions.oldest_id()).entered, GameState::Menu);
}

TEST(States, RequestInUpdateIsCurrentAfterTheNextFrameAndTheLastRequestWins) {
    auto app = engine::testing::headless_app();
    app.init_state(GameState::Loading);
    app.add_systems(Update, [](NextState<GameState> next, Local<int> runs) {
        // The local counter makes the request on the first run alone. Without it every frame would
        // ask again.
        if ((*runs)++ == 0) {
            next.set(GameState::Game);
            next.set(GameState::Menu);
        }
    });
    // StateTransition comes before Update within a frame, so a request made in Update waits for
    // the next frame. By then the second set has overwritten Game with Menu in the single slot.
    app.update();
    EXPECT_EQ(app.state<GameState>(), GameState::Loading);
    app.update();
    EXPECT_EQ(app.state<GameState>(), GameState::Menu);
}

namespace {
// fixed is a running total over the whole test; the two vectors keep the delta that Time showed in
// each run of FixedUpdate and of Update.
struct Ticks {
    int fixed = 0;
    std::vector<Duration> fixed_deltas, update_deltas;
};
void fixed_tick(Res<Time> time, ResMut<Ticks> t) {
    t.get_mut().fixed++;
    t.get_mut().fixed_deltas.push_back(time->delta());
}
void update_tick(Res<Time> time, ResMut<Ticks> t) { t.get_mut().update_deltas.push_back(time->delta()); }
}  // namespace

TEST(FixedStep, CountsFollowTheAccumulator) {
    struct Case { Duration frame; int frames; std::vector<int> steps_per_frame; };
    const Duration step = FixedTime::kDefaultTimestep;  // 15.625 ms
    // Time left over carries into the next frame. For 10 ms: 10 gives 0 steps, 20 gives 1 and
    // leaves 4.375, 14.375 gives 0, 24.375 gives 1. For 40 ms: 2 steps leave 8.75, then 48.75
    // gives 3 and leaves 1.875, then 41.875 gives 2. One second is 64 steps exactly.
    for (const auto& c : {Case{Duration::zero(), 3, {0, 0, 0}}, Case{10ms, 4, {0, 1, 0, 1}},
                          Case{step, 3, {1, 1, 1}}, Case{40ms, 3, {2, 3, 2}}, Case{1s, 1, {64}}}) {
        // A new app for each case, so that no accumulated time leaks from one case into the next.
        auto app = engine::testing::headless_app();
        app.init_resource<Ticks>();
        app.add_systems(FixedUpdate, fixed_tick);
        app.add_systems(Update, update_tick);
        std::vector<int> got;
        for (int i = 0; i < c.frames; ++i) {
            // The counter is cumulative, so the steps of one frame are the difference across the
            // update.
            int before = app.world().resource<Ticks>().fixed;
            app.update(c.frame);
            got.push_back(app.world().resource<Ticks>().fixed - before);
        }
        EXPECT_EQ(got, c.steps_per_frame) << fmt::format("{}", c.frame);
        for (auto d : app.world().resource<Ticks>().fixed_deltas) EXPECT_EQ(d, step);  // Time is the fixed clock
        // The same Time parameter shows the whole frame's delta in Update, whatever number of
        // fixed steps ran before it.
        for (auto d : app.world().resource<Ticks>().update_deltas) EXPECT_EQ(d, c.frame);
    }
}

TEST(FixedStep, StepSetAtRunTimeGovernsTheNextIteration) {
    auto app = engine::testing::headless_app();
    app.init_resource<Ticks>();
    // The step length changes during the first step, after that step's delta has been fixed. Later
    // steps set the same 50 ms again, which changes nothing.
    app.add_systems(FixedUpdate, fixed_tick, [](ResMut<FixedTime> fixed) { fixed.get_mut().set_timestep(50ms); });
    app.update(100ms);  // one step of 15.625 ms, then steps of 50 ms: 15.625 + 50 = 65.625, +50 > 100
    EXPECT_EQ(app.world().resource<Ticks>().fixed, 2);
    EXPECT_EQ(app.world().resource<Ticks>().fixed_deltas[1], Duration(50ms));
    // 100 - 65.625 leaves 34.375 ms, less than the new step of 50 ms, so the loop stops and keeps
    // it as overstep.
    EXPECT_EQ(app.world().resource<FixedTime>().overstep(), Duration(100ms) - Duration(65'625us));
}

namespace {
struct Seen {
    std::vector<int> fixed, update;
};
// The reader keeps its own position between runs, so each message is appended once even when
// several fixed steps run in one frame.
void read_fixed(MessageReader<Ping> r, ResMut<Seen> s) {
    for (auto& p : r.read()) s.get_mut().fixed.push_back(p.n);
}
void read_update(MessageReader<Ping> r, ResMut<Seen> s) {
    for (auto& p : r.read()) s.get_mut().update.push_back(p.n);
}
}  // namespace

TEST(Messages, KeptThroughFramesWithoutFixedStepsAndDroppedAfterwards) {
    auto app = engine::testing::headless_app();
    app.add_message<Ping>();
    app.init_resource<Seen>();
    app.add_systems(FixedUpdate, read_fixed);
    // Writes 1, 2, 3 and so on, one message per frame. Message ids start at 0, so Ping{5} has id
    // 4.
    app.add_systems(Update, [](MessageWriter<Ping> w, Local<int> n) { w.write(Ping{++*n}); });
    // Frames shorter than a step: the fixed reader gets every message once a step runs.
    for (int i = 0; i < 3; ++i) app.update(5ms);
    EXPECT_TRUE(app.world().resource<Seen>().fixed.empty());
    // FixedUpdate runs before Update, so this frame's step reads 1, 2 and 3 while Ping{4} is
    // written just after it. The next frame accumulates 4.375 + 5 = 9.375 ms and runs no step.
    app.update(5ms);  // 20 ms accumulated: one step
    app.update(5ms);
    EXPECT_EQ(app.world().resource<Seen>().fixed, (std::vector<int>{1, 2, 3}));
    // 9.375 + 40 = 49.375 ms makes three steps. The first reads 4 and 5, and the other two find
    // nothing new.
    app.update(40ms);  // several steps in one frame: each message read once
    EXPECT_EQ(app.world().resource<Seen>().fixed, (std::vector<int>{1, 2, 3, 4, 5}));
    // 1..4 moved to the older buffer in the frame after the first step; they are dropped in the
    // first frame after the next frame that ran a step.
    auto& q = app.world().messages<Ping>();
    EXPECT_EQ(q.oldest_id(), 0u);
    // The previous frame ran steps, so this one drops ids 0 to 3 at its start and Ping{5} becomes
    // the oldest message.
    app.update(5ms);
    EXPECT_EQ(q.oldest_id(), 4u);
}

TEST(Messages, UnreadMessageExpiresAfterTwoFramesWithFixedSteps) {
    auto app = engine::testing::headless_app();
    app.add_message<Ping>();
    app.init_resource<Seen>();
    // Runs a fixed step before the message is written, so that the following frame already moves
    // messages to the older buffer. 20 ms is longer than a step, so every frame of this test runs
    // at least one.
    app.update(20ms);
    app.world().write_message(Ping{1});
    // While Counter is missing the reader does not run, and the message ages unread.
    app.add_systems(Update, system(read_update).run_if(resource_exists<Counter>));
    app.update(20ms);  // written frame +1: still there (older buffer)
    app.update(20ms);  // dropped in First
    app.insert_resource(Counter{});
    app.update(20ms);
    EXPECT_TRUE(app.world().resource<Seen>().update.empty());

    app.world().write_message(Ping{2});
    // A reader that runs in the next frame gets its message, which shows that the empty result
    // above came from expiry and not from a reader that never worked.
    app.update(20ms);
    EXPECT_EQ(app.world().resource<Seen>().update, (std::vector<int>{2}));
}

TEST(Observers, TriggeredByCommandsRunInTheSameFrame) {
    struct Pressed {};
    auto app = engine::testing::headless_app();
    app.init_resource<Log>();
    app.add_systems(Startup, [](Commands c) {
        // The observer belongs to the spawned entity. It logs "pressed" only if the trigger's
        // target carries a Marker, so a wrong target would show as "?".
        c.spawn(Marker{}).observe([](On<Pressed> p, ResMut<Log> log, Query<With<Marker>> q) {
            log.get_mut().lines.push_back(q.contains(p.target()) ? "pressed" : "?");
        });
    });
    app.add_systems(Update, [](Commands c, Query<Entity, With<Marker>> q) {
        // The trigger is a queued command: the observer runs when Update's commands are applied,
        // which is before PostUpdate logs "post".
        for (auto [e] : q) c.trigger(e, Pressed{});
    });
    app.add_systems(PostUpdate, [](ResMut<Log> log) { log.get_mut().lines.push_back("post"); });
    app.update();
    EXPECT_EQ(lines(app), (std::vector<std::string>{"pressed", "post"}));
}

TEST(App, MissingRequiredResourceIsAFatalStopNamingTheType) {
    auto app = engine::testing::headless_app();
    app.add_systems(Update, [](Res<Counter>) {});
    // While the guard lives, a fatal stop throws FatalError instead of ending the process, so the
    // test can read the message.
    log::FatalThrows guard;
    try {
        app.update();
        // Reached only if the update returns normally, which means the missing resource went
        // unnoticed.
        FAIL();
    } catch (const log::FatalError& e) {
        EXPECT_NE(std::string(e.what()).find("Counter"), std::string::npos) << e.what();
    }
}

TEST(App, ExitRequestEndsRunWithItsStatus) {
    auto app = engine::testing::headless_app();
    app.add_systems(Update, [](MessageWriter<AppExit> exit, Local<int> frames) {
        if (++*frames == 3) exit.write(AppExit::error(3));
    });
    EXPECT_EQ(app.run(), AppExit{3});
    // The frame that writes the exit message is completed and no further one starts: frames 1 to 3
    // are counted, each kFrame long on the manual clock.
    EXPECT_EQ(app.world().resource<VirtualTime>().elapsed(), engine::testing::kFrame * 3);
}

TEST(App, FrameTimeDiagnosticsSmoothWithTheGivenFactor) {
    auto app = engine::testing::headless_app();
    app.add_plugins(FrameTimeDiagnosticsPlugin{});
    // A zero delta has no finite frame rate. Leaving it out makes the 10 ms frame the first
    // recorded value.
    app.update(Duration::zero());  // not recorded
    app.update(10ms);
    app.update(20ms);
    const auto& fps = app.world().resource<FrameTimeDiagnostics>().fps;
    ASSERT_TRUE(fps.smoothed());
    // 10 ms is 100 fps and seeds the average; 20 ms is 50 fps and pulls it down by 50 * 2 / 121,
    // to about 99.17.
    EXPECT_DOUBLE_EQ(*fps.smoothed(), 100.0 + (2.0 / 121.0) * (50.0 - 100.0));
    EXPECT_EQ(fps.history().size(), 2u);
    for (int i = 0; i < 200; ++i) app.update(10ms);
    // 202 values have been recorded by now, but the history keeps the latest 120.
    EXPECT_EQ(fps.history().size(), 120u);
}

TEST(App, FrameTimesReachTheDebugLogSixtyToALineOnlyWhenAskedFor) {
    struct Row {
        const char* filter;
        std::size_t lines;
    };
    // The plain "info" filter hides the debug lines. The second filter enables debug for the
    // diagnostics target: 130 frames fill two lines of 60, and the remaining 10 are not written.
    for (const Row& row : {Row{"info", 0}, Row{"info,engine::diagnostics=debug", 2}}) {
        SCOPED_TRACE(row.filter);
        log::set_filter(*log::Filter::parse(row.filter));
        log::Capture capture;
        auto app = engine::testing::headless_app();
        app.add_plugins(FrameTimeDiagnosticsPlugin{});
        // One odd frame, the sixth, shows that the line lists single frames in order and not an
        // average.
        for (int i = 0; i < 130; ++i) app.update(i == 5 ? 25ms : 10ms);
        auto lines = capture.texts(kDiagnosticsTarget);
        ASSERT_EQ(lines.size(), row.lines);
        if (!lines.empty()) {
            std::string first = "Frame times (ms):";
            for (int i = 0; i < 60; ++i) first += i == 5 ? " 25.00" : " 10.00";
            EXPECT_EQ(lines[0], first);
        }
    }
    // The filter set in the loop stays in force after it, so the default is put back for the tests
    // that follow.
    log::set_filter(*log::Filter::parse(log::kDefaultFilter));
}

TEST(Random, SameSeedSameSequenceAndRangesStayInside) {
    Random a(42), b(42);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(a.next_u32(), b.next_u32());
        auto v = a.range(0, 19);
        // The result is unused, but b has to make the same draws as a, or the next pair of
        // next_u32 calls would fall out of step.
        b.range(0, 19);
        EXPECT_LT(v, 19u);
    }
    // The upper bound is exclusive, so this range is empty; the lower bound comes back.
    EXPECT_EQ(a.range(5, 5), 5u);
}

TEST(FixedStep, CommandsApplyAfterEachStep) {
    // A resource removed in one fixed step is gone in the next step of the same frame.
    auto app = engine::testing::headless_app();
    app.init_resource<Ticks>();
    app.insert_resource(Counter{});
    // 50 ms holds three steps of 15.625 ms. fixed_tick runs in the first, the removal is applied
    // after it, and the condition turns steps two and three away, leaving a count of 1.
    app.add_systems(FixedUpdate, run_if(fixed_tick, resource_exists<Counter>),
                    [](Commands c) { c.remove_resource<Counter>(); });
    app.update(50ms);  // three steps
    EXPECT_EQ(app.world().resource<Ticks>().fixed, 1);
}

TEST(Commands, SpawnGivesTheEntityAndWorldQueryReadsTheResult) {
    auto app = engine::testing::headless_app();
    app.add_systems(Startup, [](Commands c) {
        // The entity id is available at once, although the spawn itself is still queued, so later
        // commands can refer to the parent.
        Entity parent = c.spawn(Name{"panel"});
        c.entity(parent).with_children([](ChildBuilder& b) { b.spawn(Name{"label"}, Marker{}); });
        c.spawn(Name{"other"}).despawn();  // queued after the spawn: gone again
    });
    app.update();
    auto q = app.world().query<const Name, const Parent, With<Marker>>();
    // The Marker narrows the query to the label; "panel" has neither a Marker nor a parent.
    auto row = q.single();
    ASSERT_TRUE(row);
    auto [name, parent] = *row;
    EXPECT_EQ(name.value, "label");
    EXPECT_EQ(app.world().get<Name>(parent.entity)->value, "panel");
    // The panel and its label. "other" was spawned and despawned within the same queue.
    EXPECT_EQ(app.world().entity_count(), 2u);
}

TEST(ExclusiveSystems, ChangeFiltersSeeWhatChangedSinceTheirOwnLastRun) {
    // An exclusive system keeps its last-run tick like any other: neither it nor the world's
    // tick needs managing by hand, and each registration has its own.
    struct Seen {
        // Holds one line per watcher run. This local type hides the Seen used by the message
        // tests.
        std::vector<std::string> lines;
    };
    auto app = engine::testing::headless_app();
    app.init_resource<Seen>();
    Entity a = app.world().spawn(Counter{0});
    Entity b = app.world().spawn(Counter{0});
    auto watcher = [](std::string name) {
        // Logs the counters changed since this watcher's previous run, then resets negative ones.
        // The sign is tested through the read-only access and get_mut is called just for a
        // negative value, because writing marks the component as changed; touching every counter
        // would make the other watcher report all of them.
        return [name](World& world, SystemTicks ticks) {
            std::vector<std::string> changed;
            for (auto [c] : Query<const Counter, Changed<Counter>>(world, ticks))
                changed.push_back(std::to_string(c.value));
            // Its own writes are not changes it sees next time.
            for (auto [c] : Query<Mut<Counter>>(world, ticks))
                if (c->value < 0) c.get_mut().value = 0;
            // With no changes the line is the bare name and colon, as in "pre:".
            std::string line = name + ":";
            for (auto& v : changed) line += " " + v;
            world.resource_mut<Seen>().lines.push_back(line);
        };
    };
    // Update writes the counters frame by frame; one watcher runs before it, one after.
    struct Script {
        int frame = 0;
    };
    app.init_resource<Script>();
    app.add_systems(PreUpdate, watcher("pre"));
    app.add_systems(Update, [a, b](World& world) {
        // The post-increment makes the first update case 0, which writes nothing. There both
        // watchers report the spawned counters as new.
        switch (world.resource_mut<Script>().frame++) {
            case 1: world.get_mut<Counter>(a)->value = 1; break;
            case 2: break;
            case 3:
                // The post watcher sees -1 and 2 in this frame and turns the -1 into 0. One frame
                // later the pre watcher therefore reports 0 and 2, and never sees the -1.
                world.get_mut<Counter>(a)->value = -1;
                world.get_mut<Counter>(b)->value = 2;
                break;
            default: break;
        }
    });
    app.add_systems(PostUpdate, watcher("post"));
    for (int i = 0; i < 5; ++i) app.update();
    EXPECT_EQ(app.world().resource<Seen>().lines,
              (std::vector<std::string>{"pre: 0 0", "post: 0 0",  // first run: everything is new
                                        "pre:", "post: 1",       // frame 1 writes a
                                        "pre: 1", "post:",       // pre sees it one frame later
                                        "pre:", "post: -1 2",    // post resets a to 0 itself
                                        "pre: 0 2", "post:"}));  // pre sees the reset, post does not
}
