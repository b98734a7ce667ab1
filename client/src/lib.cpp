#include "client/lib.hpp"

namespace client {

std::variant<ExitStatus, cfg::ConfigurationError> run_client(std::optional<std::string> config_path) {
    auto loaded = cfg::load_configuration(std::move(config_path));
    if (auto* error = std::get_if<cfg::ConfigurationError>(&loaded)) return *error;
    return ExitStatus{0};
}

}  // namespace client
