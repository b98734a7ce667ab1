// Frame pacing for drivers whose buffer swap does not wait for the display.
#pragma once

#include <chrono>

namespace engine::window {

// Where vertical sync is asked for but the driver's swap returns at once (software GL under
// Xvfb, some remote desktops), the frame loop would render as fast as the machine allows. The
// pacer holds it to the display's refresh rate instead: after each frame it says how long to wait
// so that frames start no closer together than the interval.
//
// The interval is a little shorter than the display's refresh period (see `for_refresh_rate`),
// so where the swap does wait for the display, every frame already ends later than the schedule
// and the pacer never adds a wait that could make a frame miss its refresh.
class FramePacer {
public:
    using Clock = std::chrono::steady_clock;

    explicit FramePacer(Clock::duration interval) : interval_(interval) {}

    // For a display refreshing `hz` times a second (0 or less: unknown, taken as 60): an interval
    // 10 % shorter than the refresh period.
    static FramePacer for_refresh_rate(int hz) {
        const double rate = hz > 0 ? hz : 60.0;
        return FramePacer(std::chrono::round<Clock::duration>(std::chrono::duration<double>(0.9 / rate)));
    }

    Clock::duration interval() const { return interval_; }

    // How long to wait after a frame that ended at `now`. A frame that ends behind the schedule
    // (slow, or held back by the display) waits for nothing and starts a new schedule from its
    // end, so a slow frame is never followed by a burst of fast ones.
    Clock::duration wait_after(Clock::time_point now) {
        if (!started_ || now >= next_) {
            started_ = true;
            next_ = now + interval_;
            return Clock::duration::zero();
        }
        const Clock::duration wait = next_ - now;
        next_ += interval_;
        return wait;
    }

private:
    Clock::duration interval_;
    // A flag and a plain time rather than an optional: GCC 12 falsely warns
    // (-Wmaybe-uninitialized) about an optional time_point here.
    bool started_ = false;
    Clock::time_point next_{};
};

}  // namespace engine::window
