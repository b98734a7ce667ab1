/*
 * Checks the logger from outside: how a filter string turns into a level per target, how VORNA_LOG
 * and set_filter change what is enabled, what a Capture records, and how fatal ends the process.
 * The filter belongs to the whole process, so a test that changes it puts the default back at its
 * end. Tests of fatal either turn the exit into an exception or let EXPECT_EXIT run it in a child
 * process.
 */
#include "engine/log/log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

using namespace engine::log;

TEST(LogFilter, ParsesLevelsAndTargetsAndPicksTheLongestCoveringTarget) {
    auto f = Filter::parse("warn,client::ecs=debug,client::ecs::lobby=error,shared=off");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->level_for("engine::render"), Level::warn);
    EXPECT_EQ(f->level_for("client::ecs"), Level::debug);
    EXPECT_EQ(f->level_for("client::ecs::game"), Level::debug);
    // Both client::ecs and client::ecs::lobby cover this target; the longer one wins, so the
    // answer is error and not debug.
    EXPECT_EQ(f->level_for("client::ecs::lobby::rows"), Level::error);
    EXPECT_EQ(f->level_for("client::ecsx"), Level::warn);  // a prefix only counts at a "::" boundary
    EXPECT_EQ(f->level_for("shared::lifetime"), Level::off);
}

TEST(LogFilter, RejectsBadTextWithAMessage) {
    // One bad part fails the whole text: "info,a=loud" is rejected although its first part is
    // valid.
    for (const char* bad : {"", "loud", "info,a=loud", "info,=debug"}) {
        std::string err;
        EXPECT_FALSE(Filter::parse(bad, &err)) << bad;
        EXPECT_FALSE(err.empty()) << bad;
    }
    // Naming only targets is valid; the level for everything else is then info.
    auto only_target = Filter::parse("a=trace");
    ASSERT_TRUE(only_target);
    EXPECT_EQ(only_target->level, Level::info);
}

TEST(LogFilter, DefaultShowsInfoAndQuietsEngineNoise) {
    auto f = Filter::parse(kDefaultFilter);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->level_for("client::ecs::lobby"), Level::info);
    EXPECT_EQ(f->level_for("engine::render::shader"), Level::warn);
}

TEST(LogFilter, VornaLogReplacesTheFilter) {
    setenv("VORNA_LOG", "error,client::ecs::lobby=debug", 1);
    init();
    EXPECT_FALSE(enabled(Level::info, "client::ecs"));
    EXPECT_TRUE(enabled(Level::debug, "client::ecs::lobby"));
    // The variable counts only once init() reads it, so each change is followed by another call.
    setenv("VORNA_LOG", "nonsense", 1);
    init();  // a bad variable keeps the default
    EXPECT_TRUE(enabled(Level::info, "client::ecs"));
    unsetenv("VORNA_LOG");
    init();
}

TEST(LogCapture, RecordsLevelTargetAndTextWhateverTheFilter) {
    // At this level neither line below would be shown, yet both must reach the capture.
    set_filter(*Filter::parse("error"));
    Capture capture;
    info("client::ecs", "Game state timer, switching to {}", "ShipSelection");
    constexpr Logger lg{"shared::lifetime"};
    lg.debug("removing {}", 3);
    auto lines = capture.lines();
    // ASSERT stops the test here on a wrong count, before lines[0] and lines[1] are indexed.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, Level::info);
    EXPECT_EQ(lines[0].target, "client::ecs");
    EXPECT_EQ(lines[0].text, "Game state timer, switching to ShipSelection");
    EXPECT_EQ(capture.texts("shared::lifetime"), std::vector<std::string>{"removing 3"});
    EXPECT_TRUE(capture.contains("switching"));
    set_filter(*Filter::parse(kDefaultFilter));
}

TEST(Fatal, HookThrowsInTests) {
    FatalThrows guard;
    try {
        fatal("Failed to build {}", "settings");
        FAIL();
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(), "Failed to build settings");
    }
}

TEST(FatalDeathTest, PrintsTheMessageAndExitsWith101) {
    EXPECT_EXIT(fatal("Cannot get AssetServer"), testing::ExitedWithCode(101), "Cannot get AssetServer");
}

namespace {
struct StaticSentinel {
    ~StaticSentinel() { std::fputs("a static destructor ran\n", stderr); }
};
}  // namespace

TEST(FatalDeathTest, EndsTheProcessWithoutStaticDestructorsWhileOtherThreadsRun) {
    auto stop_while_busy = [] {
        // Built when the lambda runs, so in the child process; a normal exit there would run its
        // destructor.
        static StaticSentinel sentinel;
        (void)sentinel;
        // A worker that keeps logging, as the audio, network and asset threads may.
        std::thread([] {
            // This loop has no end, so only the end of the process stops it.
            for (;;) {
                engine::log::info("worker", "still running");
                std::this_thread::yield();
            }
        }).detach();
        fatal("Stopping from the main thread");
    };
    // A plain std::exit(101) would give the same code but run the destructor; the missing sentinel
    // text tells the two apart.
    EXPECT_EXIT(stop_while_busy(), testing::ExitedWithCode(101),
                testing::AllOf(testing::HasSubstr("Stopping from the main thread"),
                               testing::Not(testing::HasSubstr("a static destructor ran"))));
}

TEST(FatalDeathTest, StopsFromAWorkerThread) {
    auto stop_from_worker = [] {
        // The main thread is blocked in join(), so fatal must end the whole process from the
        // worker.
        std::thread([] { fatal("Stopping from a worker"); }).join();
    };
    EXPECT_EXIT(stop_from_worker(), testing::ExitedWithCode(101), "Stopping from a worker");
}
