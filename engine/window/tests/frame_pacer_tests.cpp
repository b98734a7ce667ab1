#include "engine/window/frame_pacer.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using engine::window::FramePacer;
using Clock = FramePacer::Clock;
using std::chrono::milliseconds;

// Frames that take `work` each, with the pacer's waits after them: when each next frame starts.
std::vector<milliseconds> run(FramePacer pacer, const std::vector<milliseconds>& work) {
    Clock::time_point now{};
    std::vector<milliseconds> starts;
    for (auto w : work) {
        now += w;
        now += pacer.wait_after(now);
        starts.push_back(std::chrono::duration_cast<milliseconds>(now.time_since_epoch()));
    }
    return starts;
}

TEST(FramePacer, IntervalIsJustUnderTheRefreshPeriod) {
    const struct {
        int hz;
        long long micros;
    } cases[] = {{60, 15000}, {0, 15000}, {-5, 15000}, {144, 6250}, {30, 30000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hz);
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::microseconds>(FramePacer::for_refresh_rate(c.hz).interval()).count(),
                  c.micros);
    }
}

TEST(FramePacer, FastFramesAreHeldToTheInterval) {
    // a swap that returns at once: frames of 1 ms start every 10 ms from the end of the first
    auto starts = run(FramePacer(milliseconds(10)), std::vector<milliseconds>(5, milliseconds(1)));
    EXPECT_EQ(starts, (std::vector<milliseconds>{milliseconds(1), milliseconds(11), milliseconds(21), milliseconds(31),
                                                 milliseconds(41)}));
}

TEST(FramePacer, FramesHeldBackByTheDisplayGetNoWait) {
    // a swap that waits for a display refreshing a little slower than the interval
    FramePacer pacer(milliseconds(15));
    Clock::time_point now{};
    for (int i = 0; i < 100; ++i) {
        now += milliseconds(16);
        EXPECT_EQ(pacer.wait_after(now), Clock::duration::zero()) << "frame " << i;
    }
}

TEST(FramePacer, ASlowFrameIsNotFollowedByABurst) {
    auto starts = run(FramePacer(milliseconds(10)), {milliseconds(1), milliseconds(50), milliseconds(1), milliseconds(1)});
    // after the slow frame the schedule restarts from its end: 10 ms apart again, no catching up
    EXPECT_EQ(starts, (std::vector<milliseconds>{milliseconds(1), milliseconds(51), milliseconds(61), milliseconds(71)}));
}

}  // namespace
