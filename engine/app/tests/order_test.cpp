// Apply points of chains and observers, and loud ordering errors.
#include "engine/app/app.hpp"
#include "engine/app/testing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace engine;

namespace {

// Systems and queued commands append here as they take effect, so the vector's order is the order
// of execution that the tests compare.
struct Log {
    std::vector<std::string> lines;
};
struct Marker {};
struct Chained {};

std::vector<std::string>& lines(App& app) { return app.world().resource_mut<Log>().lines; }

void spawn_marker(Commands commands) { commands.spawn(Marker{}); }
void spawn_chained(Commands commands) { commands.spawn(Chained{}); }
// Logs how many entities of each kind the world holds at that moment, as "markers/chained". A
// spawn that is still queued is not counted, so "0/1" means the Chained spawn has been applied and
// the Marker spawn has not. This makes apply points visible.
void count_both(Query<With<Marker>> markers, Query<With<Chained>> chained, ResMut<Log> log) {
    log.get_mut().lines.push_back(std::to_string(markers.size()) + "/" + std::to_string(chained.size()));
}

void alpha_sys(ResMut<Log> log) { log.get_mut().lines.push_back("alpha"); }
void beta_sys(ResMut<Log> log) { log.get_mut().lines.push_back("beta"); }
void gamma_sys(ResMut<Log> log) { log.get_mut().lines.push_back("gamma"); }

// Runs one frame and returns the text of the fatal error it raised. The guard has to live across
// update(), so that the error arrives as an exception the catch can read. A frame that ends
// normally gives an empty string, in which the callers' searches for a name find nothing, so a
// missing error fails the test.
std::string fatal_message(App& app) {
    log::FatalThrows guard;
    try {
        app.update();
    } catch (const log::FatalError& e) {
        return e.what();
    }
    return {};
}

}  // namespace

TEST(ApplyPoints, AChainsFlushAppliesOnlyTheCommandsOfItsOwnEarlierSystems) {
    auto app = engine::testing::headless_app();
    app.init_resource<Log>();
    // spawn_marker runs first but outside the chain: its spawn waits for the stage's end.
    app.add_systems(Update, spawn_marker, chain(spawn_chained, count_both), count_both);
    app.add_systems(PostUpdate, count_both);
    app.update();
    // The first "0/1" is the count inside the chain, after the chain's own spawn was applied. The
    // second is the loose count at the end of Update, where the Marker spawn still waits. By
    // PostUpdate the stage's end has applied it, which gives "1/1".
    EXPECT_EQ(lines(app), (std::vector<std::string>{"0/1", "0/1", "1/1"}));
}

TEST(ApplyPoints, CommandsOfAStageApplyInTheOrderTheSystemsRan) {
    auto app = engine::testing::headless_app();
    app.init_resource<Log>();
    // The system only queues a command, and the line is written when that command is applied. The
    // log therefore shows the order of application, not the order of running.
    auto note = [](std::string text) {
        return [text](Commands commands) {
            commands.queue([text](World& w) { w.resource_mut<Log>().lines.push_back(text); });
        };
    };
    app.add_systems(Update, note("a"), chain(note("b"), note("c")), note("d"));
    app.update();
    // The systems run as a, b, c, d. The flush between b and c applies b's command alone, so "b"
    // comes first. The other three wait for the end of the stage and are applied in the order they
    // ran.
    EXPECT_EQ(lines(app), (std::vector<std::string>{"b", "a", "c", "d"}));
}

namespace {
struct Nest {
    int depth = 0;
};
void nesting_observer(On<Nest> ev, Commands commands, World& world) {
    const int depth = ev->depth;
    // Depth is captured by value because the command runs after this observer call has returned.
    commands.queue([depth](World& w) { w.resource_mut<Log>().lines.push_back("command " + std::to_string(depth)); });
    // Only the outer run triggers again, so the recursion stops at depth 1. Its own command is
    // already queued by then, which is the situation under test.
    if (depth == 0) {
        world.trigger(ev.target(), Nest{1});
        world.resource_mut<Log>().lines.push_back("outer run ends");
    }
}
}  // namespace

TEST(ApplyPoints, ANestedTriggerOfTheSameObserverKeepsTheOuterRunsCommands) {
    World world;
    world.init_resource<Log>();
    Entity e = world.spawn();
    world.observe(e, nesting_observer);
    world.trigger(e, Nest{0});
    // The nested run's command is applied before trigger() returns to the outer run. "command 0"
    // was queued earlier but belongs to the outer run, so it must wait until that run is over.
    // With one queue shared by both runs it would come out ahead of "outer run ends".
    EXPECT_EQ(world.resource<Log>().lines,
              (std::vector<std::string>{"command 1", "outer run ends", "command 0"}));
}

TEST(Order, AfterASystemOfAnotherStageIsAnErrorNamingBoth) {
    auto app = engine::testing::headless_app();
    app.init_resource<Log>();
    app.add_systems(PostUpdate, alpha_sys);
    // Both calls to add_systems happen outside the fatal guard. The conflict has to be reported by
    // update(), when the systems of all stages are known.
    app.add_systems(Update, system(beta_sys).after(alpha_sys));
    const std::string message = fatal_message(app);
    EXPECT_NE(message.find("beta_sys"), std::string::npos) << message;
    EXPECT_NE(message.find("alpha_sys"), std::string::npos) << message;
    EXPECT_NE(message.find("PostUpdate"), std::string::npos) << message;
}

TEST(Order, AfterASystemNobodyAddedIsIgnored) {
    auto app = engine::testing::headless_app();
    app.init_resource<Log>();
    // No stage contains alpha_sys here, so the constraint has nothing to order against and
    // beta_sys runs as if it were absent. Contrast the test above, where the named system exists
    // in another stage.
    app.add_systems(Update, system(beta_sys).after(alpha_sys));
    app.update();
    EXPECT_EQ(lines(app), (std::vector<std::string>{"beta"}));
}

TEST(Order, ACycleErrorNamesEverySystemOfTheCycle) {
    auto app = engine::testing::headless_app();
    app.init_resource<Log>();
    // Each system waits for another one: alpha for gamma, gamma for beta, beta for alpha. None of
    // them can go first.
    app.add_systems(Update, system(alpha_sys).after(gamma_sys), system(beta_sys).after(alpha_sys), system(gamma_sys).after(beta_sys));
    const std::string message = fatal_message(app);
    for (const char* name : {"alpha_sys", "beta_sys", "gamma_sys"}) EXPECT_NE(message.find(name), std::string::npos) << message;
    EXPECT_NE(message.find("cycle"), std::string::npos) << message;
}

namespace {
// Unlike the local helper of the same name above, this system writes to the log directly, so the
// entries show when systems run. The systems it makes share one closure type and differ only in
// their captured text, so they must be kept apart as separate registrations.
auto note(std::string text) {
    return [text](ResMut<Log> log) { log.get_mut().lines.push_back(text); };
}
}  // namespace

TEST(FramePipeline, SetsRunInTheTablesOrderWhateverTheRegistrationOrder) {
    auto app = engine::testing::headless_app();
    app.init_resource<Log>();
    // Registered backwards, as plugins added in another order would.
    app.add_systems(PostUpdate, system(note("audio")).in_set(sets::Audio));
    app.add_systems(PostUpdate, system(note("layout")).in_set(sets::Layout));
    // A system in no set has no constraint, yet the expected list places it ahead of the
    // PostUpdate sets, although audio and layout were registered before it.
    app.add_systems(PostUpdate, system(note("unordered")));
    app.add_systems(PostUpdate, system(note("visibility")).in_set(sets::VisibilityPropagation));
    app.add_systems(PostUpdate, system(note("transform")).in_set(sets::TransformPropagation));
    app.add_systems(PreUpdate, system(note("receive")).in_set(sets::NetworkReceive));
    app.add_systems(PreUpdate, system(note("picking")).in_set(sets::Picking));
    app.add_systems(PreUpdate, system(note("input")).in_set(sets::Input));
    app.add_systems(Last, system(note("cleanup")).in_set(sets::Cleanup));
    app.add_systems(Last, system(note("send")).in_set(sets::NetworkSend));
    app.update();
    EXPECT_EQ(lines(app), (std::vector<std::string>{"input", "picking", "receive", "unordered", "transform",
                                                     "visibility", "layout", "audio", "send", "cleanup"}));
}

TEST(FramePipeline, UserSystemsOrderThemselvesAgainstSets) {
    auto app = engine::testing::headless_app();
    app.init_resource<Log>();
    // These constraints name sets that get their members only in the next add_systems call, so
    // they have to hold for systems registered later. The chain is constrained as a unit and keeps
    // its inner order.
    app.add_systems(PostUpdate, system(note("after transform, before layout"))
                                    .after(sets::TransformPropagation)
                                    .before(sets::Layout),
                    chain(note("before transform"), note("also before")).before(sets::TransformPropagation),
                    system(note("after layout")).after(sets::Layout));
    app.add_systems(PostUpdate, system(note("layout")).in_set(sets::Layout),
                    system(note("transform")).in_set(sets::TransformPropagation));
    app.update();
    EXPECT_EQ(lines(app), (std::vector<std::string>{"before transform", "also before", "transform",
                                                     "after transform, before layout", "layout", "after layout"}));
}

TEST(FramePipeline, NamingAPipelineSetOfAnotherStageIsAnError) {
    struct Case {
        Stage stage;
        SystemSet set;
        bool as_member;
    };
    // No case matches its set's stage: Layout and Audio belong to PostUpdate, and Input belongs to
    // PreUpdate. Joining a set and ordering against it must both be refused.
    for (const Case& c : {Case{Update, sets::Layout, false}, Case{PreUpdate, sets::Audio, true},
                          Case{Last, sets::Input, false}}) {
        // Each case needs its own app, as systems added for an earlier case would stay registered
        // and raise their error again.
        auto app = engine::testing::headless_app();
        app.init_resource<Log>();
        if (c.as_member)
            app.add_systems(c.stage, system(alpha_sys).in_set(c.set));
        else
            app.add_systems(c.stage, system(alpha_sys).after(c.set));
        const std::string message = fatal_message(app);
        EXPECT_NE(message.find(c.set.name), std::string::npos) << message;
        EXPECT_NE(message.find("alpha_sys"), std::string::npos) << message;
    }
}

TEST(FramePipeline, AGamesOwnSetsOrderWithinTheirStage) {
    auto app = engine::testing::headless_app();
    app.init_resource<Log>();
    // A set made from just a name, outside the engine's table, can be used in Update. Its member
    // is registered second and must still run first.
    constexpr SystemSet kSimulation{"Simulation"};
    app.add_systems(Update, system(note("after")).after(kSimulation), system(note("inside")).in_set(kSimulation));
    app.update();
    EXPECT_EQ(lines(app), (std::vector<std::string>{"inside", "after"}));
}
