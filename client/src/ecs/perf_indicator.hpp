#pragma once
// The performance indicator.

namespace engine {
class App;
}

namespace client::ecs::perf_indicator {

struct PerformanceIndicatorPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::perf_indicator
