// The lifetime countdown over several frames.
#include <gtest/gtest.h>

#include <chrono>

#include "shared/lifetime_rules.hpp"

using namespace std::chrono_literals;
using engine::Duration;
using model::RemainingLifetime;
using shared::lifetime::count_down;

namespace {

// Frames of `frame` until the lifetime ends; returns the number of frames it survived.
int frames_survived(RemainingLifetime lifetime, Duration frame) {
    // The frame must be longer than zero: a zero step never exceeds the lifetime, and the loop
    // would not end. The lifetime is a copy, so the caller's value stays.
    int frames = 0;
    while (!count_down(lifetime, frame)) ++frames;
    return frames;
}

}  // namespace

// Six frames use 6 * 16 = 96 ms and leave 4 ms, which the seventh step of 16 ms exceeds.
TEST(LifetimeCountDown, EndsInTheFrameWhoseStepExceedsWhatIsLeft) {
    RemainingLifetime lifetime{100ms};
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(count_down(lifetime, 16ms));
    EXPECT_EQ(lifetime.value, Duration(4ms));
    EXPECT_TRUE(count_down(lifetime, 16ms));
    EXPECT_EQ(lifetime.value, Duration(4ms));  // left as it was
}

TEST(LifetimeCountDown, AnExactRemainderBecomesZeroAndLivesOneMoreFrame) {
    // 32 ms goes to 16 and then to 0, both survived; the third frame ends it.
    EXPECT_EQ(frames_survived({32ms}, 16ms), 2);
    RemainingLifetime lifetime{32ms};
    count_down(lifetime, 16ms);
    count_down(lifetime, 16ms);
    EXPECT_TRUE(lifetime.value.is_zero());
}

// The comparison is strict: 0 > 0 is false, while one nanosecond is enough.
TEST(LifetimeCountDown, ZeroEndsWithAnyStepButNotWithAZeroStep) {
    RemainingLifetime zero{};
    EXPECT_FALSE(count_down(zero, Duration::zero()));
    EXPECT_TRUE(count_down(zero, Duration::from_nanos(1)));
}

// 2.1 s - 0.3 s has too few nanoseconds to subtract from, so a second is borrowed, giving 1.8 s.
TEST(LifetimeCountDown, BorrowsASecondFromTheNanoseconds) {
    RemainingLifetime lifetime{Duration{2, 100'000'000}};
    EXPECT_FALSE(count_down(lifetime, Duration{0, 300'000'000}));
    EXPECT_EQ(lifetime.value, (Duration{1, 800'000'000}));
    EXPECT_FALSE(count_down(lifetime, Duration{1, 800'000'000}));
    EXPECT_TRUE(lifetime.value.is_zero());
}
