/*
 * Checks Duration's conversions, rounding and saturation, and how Timer counts periods. The once
 * and repeating timer tests feed several ticks to one timer, so each expectation builds on the
 * ticks before it and their order matters. The zero-duration test covers the case where there is
 * no period to divide by.
 */
#include "engine/time/duration.hpp"
#include "engine/time/timer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace engine;
using namespace std::chrono_literals;

TEST(Duration, ConvertsFromF64SecondsToTheNearestNanosecond) {
    struct Case { double secs; std::uint64_t s; std::uint32_t ns; };
    // 0.9999999999 s is 999'999'999.9 ns, which rounds to a full second and must carry into the
    // seconds part. 1.0 / 60 is about 16'666'666.67 ns and rounds up too.
    for (auto c : {Case{1.0 / 64, 0, 15'625'000}, Case{2.7, 2, 700'000'000}, Case{3e-7, 0, 300},
                   Case{1.0 / 60, 0, 16'666'667}, Case{0.9999999999, 1, 0}, Case{0.0, 0, 0},
                   Case{-1.0, 0, 0}, Case{std::nan(""), 0, 0}}) {
        auto d = Duration::from_secs_f64(c.secs);
        EXPECT_EQ(d.secs(), c.s) << c.secs;
        EXPECT_EQ(d.subsec_nanos(), c.ns) << c.secs;
    }
    EXPECT_EQ(Duration::from_secs_f64(std::numeric_limits<double>::infinity()), Duration::max());
}

TEST(Duration, F32SecondsAddTheTwoPartsInF32) {
    Duration d{3, 250'000'000};
    EXPECT_EQ(d.as_secs_f32(), 3.0f + 250'000'000.0f / 1e9f);
    // The whole part becomes 16'777'216 in f32, and the next larger value is 2 away, so adding 0.5
    // changes nothing.
    Duration big{16'777'217, 500'000'000};  // 2^24 + 1: the whole part itself rounds in f32
    EXPECT_EQ(big.as_secs_f32(), static_cast<float>(16'777'217ull) + 0.5f);
}

TEST(Duration, ArithmeticIsExactAndSaturates) {
    Duration a = 1500ms, b = Duration{0, 600'000'000};
    EXPECT_EQ(a - b, Duration(0, 900'000'000));  // borrows a second
    EXPECT_EQ(b - a, Duration::zero());
    EXPECT_FALSE(b.checked_sub(a));
    EXPECT_EQ(a + b, Duration(2, 100'000'000));
    EXPECT_EQ(Duration::max() + a, Duration::max());
    EXPECT_EQ(Duration(-5ms), Duration::zero());
    EXPECT_EQ(fmt::format("{}", Duration(16ms)), "16ms");
}

TEST(Timer, OnceTimerFinishesOnceAndStaysFinished) {
    Timer t = Timer::once(3s);
    EXPECT_FALSE(t.tick(2990ms).finished());
    // 2990 ms + 20 ms passes the limit by 10 ms; the excess is dropped, so elapsed() is exactly 3
    // s.
    EXPECT_TRUE(t.tick(20ms).just_finished());
    EXPECT_TRUE(t.finished());
    EXPECT_EQ(t.elapsed(), Duration(3s));
    // Ticking a finished once-timer just clears the period count.
    t.tick(1s);
    EXPECT_TRUE(t.finished());
    EXPECT_FALSE(t.just_finished());
    EXPECT_EQ(t.times_finished_this_tick(), 0u);
    t.reset();
    EXPECT_FALSE(t.finished());
    EXPECT_EQ(t.elapsed(), Duration::zero());
}

TEST(Timer, RepeatingTimerCountsPeriodsAndKeepsTheRemainder) {
    struct Case { Duration tick; bool just; std::uint32_t times; Duration elapsed; };
    Timer t = Timer::repeating(2s);
    // With a 2 s period, 1500 ms + 500 ms ends one period with nothing left, 7300 ms ends three
    // and leaves 1300 ms, and the last 100 ms adds to that.
    for (auto c : {Case{1500ms, false, 0, 1500ms}, Case{500ms, true, 1, 0ms}, Case{7300ms, true, 3, 1300ms},
                   Case{100ms, false, 0, 1400ms}}) {
        t.tick(c.tick);
        EXPECT_EQ(t.just_finished(), c.just);
        EXPECT_EQ(t.finished(), c.just);
        EXPECT_EQ(t.times_finished_this_tick(), c.times);
        EXPECT_EQ(t.elapsed(), c.elapsed);
    }
}

TEST(Timer, ZeroDurationFinishesAtOnce) {
    Timer once = Timer::once(Duration::zero());
    EXPECT_TRUE(once.tick(Duration::zero()).just_finished());
    Timer rep = Timer::repeating(Duration::zero());
    EXPECT_TRUE(rep.tick(1ms).just_finished());
    EXPECT_EQ(rep.elapsed(), Duration::zero());
}
