#include "client/ecs/perf_indicator.hpp"

namespace client::ecs::perf_indicator {

void PerformanceIndicatorPlugin::build(engine::App&) const {}

}  // namespace client::ecs::perf_indicator
