// Clocks (resources the app keeps up to date each frame):
//   Time         the default clock systems read: the virtual clock, and inside FixedUpdate the
//                fixed clock (delta = the fixed step);
//   RealTime     wall time since start-up, never paused or scaled;
//   VirtualTime  game time: advances by each frame's delta (no cap);
//   FixedTime    the fixed-step clock; its step (default 1/64 s) can be set at run time and the
//                new value governs the next fixed step.
#pragma once

#include "engine/time/duration.hpp"

namespace engine {

class Time {
public:
    Duration delta() const { return delta_; }
    float delta_secs() const { return delta_.as_secs_f32(); }
    double delta_secs_f64() const { return delta_.as_secs_f64(); }
    Duration elapsed() const { return elapsed_; }
    float elapsed_secs() const { return elapsed_.as_secs_f32(); }
    double elapsed_secs_f64() const { return elapsed_.as_secs_f64(); }

    // Moves the clock on by one frame (or step) of length d.
    void advance_by(Duration d) {
        delta_ = d;
        elapsed_ += d;
    }

private:
    Duration delta_, elapsed_;
};

struct RealTime : Time {};
struct VirtualTime : Time {};

class FixedTime : public Time {
public:
    static constexpr Duration kDefaultTimestep{0, 15'625'000};  // 1/64 s

    Duration timestep() const { return timestep_; }
    // A zero step would never end the loop: it is ignored (with a warning).
    void set_timestep(Duration step);
    void set_timestep_secs_f64(double secs) { set_timestep(Duration::from_secs_f64(secs)); }
    // Time accumulated but not yet run as a step.
    Duration overstep() const { return overstep_; }

    void accumulate(Duration d) { overstep_ += d; }
    // Takes one step from the accumulator if it holds one.
    bool expend() {
        if (overstep_ < timestep_) return false;
        overstep_ -= timestep_;
        advance_by(timestep_);
        return true;
    }

private:
    Duration timestep_ = kDefaultTimestep;
    Duration overstep_;
};

}  // namespace engine
