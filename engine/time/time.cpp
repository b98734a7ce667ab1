/*
 * Converts floating-point seconds to a Duration, advances timers and guards the fixed step.
 * Timer::tick() adds the delta, compares the sum with the duration and then settles by mode,
 * leaving the outcome in the timer's fields for its getters to read.
 */
#include "engine/time/duration.hpp"
#include "engine/time/timer.hpp"

#include <cmath>
#include <limits>

namespace engine {

Duration Duration::from_secs_f64(double secs) {
    if (!(secs > 0)) return {};  // negative, zero and NaN
    // The literal is 2^64. Casting a double that large to a 64-bit integer is undefined, so this
    // test comes before the cast.
    if (secs >= 18446744073709551616.0) return max();
    double whole = std::floor(secs);
    auto s = static_cast<std::uint64_t>(whole);
    // The fraction of a double below 2^64 is exact; round its nanoseconds to nearest, ties to even.
    long double ns = std::nearbyintl(static_cast<long double>(secs - whole) * 1e9L);
    auto nanos = static_cast<std::uint64_t>(ns);
    // Rounding can yield a full second, which then moves into s.
    if (nanos >= kNanosPerSec) {
        if (s == UINT64_MAX) return max();
        ++s;
        nanos -= kNanosPerSec;
    }
    return {s, static_cast<std::uint32_t>(nanos)};
}

Timer& Timer::tick(Duration delta) {
    if (mode_ == Mode::Once && finished_) {
        times_finished_this_tick_ = 0;
        return *this;
    }
    elapsed_ += delta;
    finished_ = elapsed_ >= duration_;
    if (!finished_) {
        times_finished_this_tick_ = 0;
    } else if (mode_ == Mode::Repeating) {
        // A zero period can't be divided by, so the count is reported as the largest possible.
        if (duration_.is_zero()) {
            times_finished_this_tick_ = std::numeric_limits<std::uint32_t>::max();
            elapsed_ = {};
        } else {
            // For a 2 s period, 5 s elapsed gives two periods and a remainder of 1 s.
            auto total = elapsed_.as_nanos(), period = duration_.as_nanos();
            auto times = total / period;
            times_finished_this_tick_ = times > std::numeric_limits<std::uint32_t>::max()
                                            ? std::numeric_limits<std::uint32_t>::max()
                                            : static_cast<std::uint32_t>(times);
            elapsed_ = Duration::from_total(total % period);
        }
    } else {
        // Later ticks take the early return above, so a finish is counted once until the timer is
        // reset.
        times_finished_this_tick_ = 1;
        elapsed_ = duration_;
    }
    return *this;
}

float Timer::fraction() const {
    if (duration_.is_zero()) return 1.0f;
    return static_cast<float>(elapsed_.as_secs_f64() / duration_.as_secs_f64());
}

}  // namespace engine

#include "engine/log/log.hpp"
#include "engine/time/time.hpp"

namespace engine {

void FixedTime::set_timestep(Duration step) {
    // Negative and NaN seconds from set_timestep_secs_f64() arrive here as zero, so they also keep
    // the current step.
    if (step.is_zero()) {
        log::warn("engine::time", "ignoring a zero fixed timestep");
        return;
    }
    timestep_ = step;
}

}  // namespace engine
