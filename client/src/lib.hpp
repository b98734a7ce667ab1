#pragma once
// The application runner: configuration, the application with every plugin, the frame loop.

#include <optional>
#include <string>
#include <variant>

#include "client/cfg.hpp"

namespace client {

// The process exit status the application asked for when it ended.
struct ExitStatus {
    int code = 0;
};

std::variant<ExitStatus, cfg::ConfigurationError> run_client(std::optional<std::string> config_path);

}  // namespace client
