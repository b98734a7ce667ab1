#pragma once
// The performance indicator.

#include "engine/app/app.hpp"

namespace client::ecs::perf_indicator {

struct PerformanceIndicatorPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::perf_indicator
