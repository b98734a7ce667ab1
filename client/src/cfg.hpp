#pragma once
// Loading the client's configuration from its four layered sources.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "client/resources.hpp"
#include "client/settings.hpp"

namespace client::cfg {

// A configuration problem the user can fix; the entry point prints its debug form.
struct ConfigurationError {
    enum class Kind { ReadConfig, ConfigFileDoesNotExist, ParseConfig };
    Kind kind = Kind::ReadConfig;
    std::string text;  // ParseConfig only

    static ConfigurationError read_config() { return {Kind::ReadConfig, {}}; }
    static ConfigurationError parse_config(std::string text) {
        return {Kind::ParseConfig, std::move(text)};
    }
    // "ReadConfig", "ConfigFileDoesNotExist", or ParseConfig("text") with the text escaped.
    std::string debug() const;
    bool operator==(const ConfigurationError&) const = default;
};

struct LoadedConfiguration {
    resources::ApplicationConfiguration application;
    settings::Settings settings;
};

using ConfigurationResult = std::variant<LoadedConfiguration, ConfigurationError>;

// The built-in configuration text, the first and lowest source.
extern const std::string_view builtin_configuration;

// Where the sources come from; `from_process` takes the real environment.
struct ConfigurationSources {
    std::optional<std::filesystem::path> config_file;    // -c, must exist
    std::optional<std::filesystem::path> settings_file;  // skipped when missing
    std::vector<std::pair<std::string, std::string>> environment;

    static ConfigurationSources from_process(std::optional<std::string> config_path);
};

// Reads the built-in text, the config file, the settings file and the VORNA_ variables, later
// ones winning. A source that is not valid YAML stops the program ("Failed to build settings").
ConfigurationResult load_configuration(std::optional<std::string> config_path);
ConfigurationResult load_configuration(const ConfigurationSources& sources);

// "folder" or "zip" in any letter case.
std::variant<resources::AssetFormat, ConfigurationError> parse_asset_format(std::string_view text);

}  // namespace client::cfg
