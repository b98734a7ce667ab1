#pragma once
// The performance indicator: the smoothed frame rate and the round-trip time to the game server
// in the top right corner.

#include <string>

#include "client/resources.hpp"
#include "client/ui/mod.hpp"

#include "engine/app/app.hpp"

namespace client::ecs::perf_indicator {

// The text that shows the frame rate.
struct FpsText {};
// The text that shows the round-trip time.
struct RttText {};

// Two decimals: "59.94"; the round-trip time in milliseconds with "ms": "23.50ms".
std::string fps_text(double fps);
std::string rtt_text(double secs);

struct PerformanceIndicatorPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::perf_indicator
