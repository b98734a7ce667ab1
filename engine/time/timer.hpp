// engine::Timer: a once or repeating timer, advanced by its owner with tick(delta).
//
//   Timer t = Timer::repeating(5s);
//   if (t.tick(time->delta()).just_finished()) { ... }
// A once-timer stays finished (and stops counting); a repeating timer starts its next period with
// the remainder and reports how many periods ended in the last tick.
#pragma once

#include "engine/time/duration.hpp"

#include <cstdint>

namespace engine {

class Timer {
public:
    enum class Mode { Once, Repeating };

    constexpr Timer() = default;
    constexpr Timer(Duration duration, Mode mode) : duration_(duration), mode_(mode) {}
    static constexpr Timer once(Duration d) { return {d, Mode::Once}; }
    static constexpr Timer repeating(Duration d) { return {d, Mode::Repeating}; }

    Timer& tick(Duration delta);

    // A once-timer: it has reached its duration. A repeating one: a period ended in the last tick.
    constexpr bool finished() const { return finished_; }
    // At least one period ended in the last tick.
    constexpr bool just_finished() const { return times_finished_this_tick_ > 0; }
    constexpr std::uint32_t times_finished_this_tick() const { return times_finished_this_tick_; }
    constexpr Duration elapsed() const { return elapsed_; }
    constexpr float elapsed_secs() const { return elapsed_.as_secs_f32(); }
    constexpr Duration duration() const { return duration_; }
    constexpr Duration remaining() const { return duration_ - elapsed_; }
    constexpr Mode mode() const { return mode_; }
    // Elapsed over duration, 1 for a zero duration.
    float fraction() const;

    void set_duration(Duration d) { duration_ = d; }
    void set_elapsed(Duration d) { elapsed_ = d; }
    void set_mode(Mode m) { mode_ = m; }
    // Elapsed zero, not finished, no periods counted.
    void reset() {
        elapsed_ = {};
        finished_ = false;
        times_finished_this_tick_ = 0;
    }

    constexpr bool operator==(const Timer&) const = default;

private:
    Duration duration_;
    Duration elapsed_;
    Mode mode_ = Mode::Once;
    bool finished_ = false;
    std::uint32_t times_finished_this_tick_ = 0;
};

}  // namespace engine
