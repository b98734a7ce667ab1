// Frame-time diagnostics: FrameTimeDiagnosticsPlugin records every frame's rate (fps) and
// duration (ms) in the FrameTimeDiagnostics resource, with a history and a smoothed value
// (per-frame exponential moving average s += alpha * (x - s), seeded with the first sample).
// Frames of zero length are not recorded.
// At debug level (target engine::diagnostics) every 60 durations are also logged in one line.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

namespace engine {

class App;

class Diagnostic {
public:
    Diagnostic(std::size_t max_history, double smoothing) : max_history_(max_history), smoothing_(smoothing) {}
    void add(double value);
    std::optional<double> value() const { return history_.empty() ? std::nullopt : std::optional(history_.back()); }
    std::optional<double> smoothed() const { return smoothed_; }
    std::optional<double> average() const;
    const std::deque<double>& history() const { return history_; }

private:
    std::size_t max_history_;
    double smoothing_;
    std::deque<double> history_;
    std::optional<double> smoothed_;
};

struct FrameTimeDiagnostics {
    Diagnostic fps;
    Diagnostic frame_time_ms;
    std::vector<double> pending_ms = {};  // durations not yet written to the debug log
};

// Log target of the frame-time debug line "Frame times (ms): 16.67 16.71 ..." (60 frames a line).
inline constexpr std::string_view kDiagnosticsTarget = "engine::diagnostics";

struct FrameTimeDiagnosticsPlugin {
    std::size_t max_history = 120;
    double smoothing = 2.0 / 121.0;
    void build(App& app) const;
};

}  // namespace engine
