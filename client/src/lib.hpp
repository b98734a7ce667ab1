#pragma once
// The application runner: configuration, the application with every plugin, the frame loop.

#include <optional>
#include <string>
#include <variant>

#include "client/cfg.hpp"
#include "engine/app/app.hpp"

namespace client {

// The exit status the application asked for when its frame loop ended.
struct ExitStatus {
    int code = 0;
};

// Loads the configuration; a ConfigurationError comes back before anything else happens.
// Otherwise builds the application and runs it until it is asked to exit.
std::variant<ExitStatus, cfg::ConfigurationError> run_client(std::optional<std::string> config_path);

// The asset root: an absolute path as it is, a relative one under the working directory.
std::string resolve_asset_root(const std::string& assets_path);

// After the plugins: the state machine in LoadingPass1, then the global resources in their order
// (replacing any that a plugin made) and the notification message type.
void insert_global_resources(engine::App& app, const cfg::LoadedConfiguration& configuration);

}  // namespace client
