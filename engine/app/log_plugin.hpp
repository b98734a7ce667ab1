// engine::LogPlugin: sets the console log filter when added (VORNA_LOG, when set, replaces it).
//
//   app.add_plugins(LogPlugin{});                                        // info + quiet engine noise
//   app.add_plugins(LogPlugin{.filter = "debug,engine::render=warn"});
#pragma once

#include "engine/log/log.hpp"

#include <string>

namespace engine {

class App;

struct LogPlugin {
    std::string filter = std::string(log::kDefaultFilter);
    void build(App&) const { log::init(filter); }
};

}  // namespace engine
