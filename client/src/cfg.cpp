/*
 * Stacks the configuration sources in one LayeredConfig, lowest first, then reads typed values out
 * of the merged result. Volumes fall back to a default, while an unusable lobby or asset value
 * comes back as a ConfigurationError. A source that fails to load takes another path: the first
 * failure is kept, later files are skipped, and the fatal log call ends the run before any value
 * is read.
 */
#include "client/cfg.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "client/cfg/layered.hpp"
#include "engine/log/log.hpp"

namespace client::cfg {

namespace {

// Missing or not a number (NaN included) gives 1.0; anything else is clamped into 0..1.
float volume(const LayeredConfig& config, std::string_view key) {
    auto value = config.get_number(key);
    // NaN has to be caught here because std::clamp would pass it through: its comparisons with NaN
    // are false.
    if (!value || std::isnan(*value)) return 1.0F;
    // "1.7" gives 1 and "-inf" gives 0; the clamp leaves -0 as it is, and adding +0 makes it +0.
    return std::clamp(static_cast<float>(*value), 0.0F, 1.0F) + 0.0F;  // no -0
}

std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

// Each key that load_configuration reads has a value here, so a look-up fails only when a later
// source puts something other than a scalar over it.
const std::string_view builtin_configuration =
    "lobby:\n"
    "  base_url: \"https://127.0.0.1:8443\"\n"
    "assets:\n"
    "  path: ./assets\n"
    "  format: folder\n"
    "  #path: assets.zip\n"
    "  #format: zip\n"
    "# volumes from 0.0 to 1.0; the settings page saves changes to the settings file of the user,\n"
    "# which takes precedence over this file and config.yml\n"
    "audio:\n"
    "  music: 1.0\n"
    "  effects: 1.0\n";

std::string ConfigurationError::debug() const {
    switch (kind) {
        case Kind::ReadConfig: return "ReadConfig";
        case Kind::ConfigFileDoesNotExist: return "ConfigFileDoesNotExist";
        case Kind::ParseConfig: return "ParseConfig(\"" + escaped(text) + "\")";
    }
    return "ConfigurationError";
}

ConfigurationSources ConfigurationSources::from_process(std::optional<std::string> config_path) {
    ConfigurationSources sources;
    if (config_path) sources.config_file = std::filesystem::path{*config_path};
    sources.settings_file = settings::settings_file_path();
    sources.environment = process_environment();
    return sources;
}

ConfigurationResult load_configuration(std::optional<std::string> config_path) {
    return load_configuration(ConfigurationSources::from_process(std::move(config_path)));
}

ConfigurationResult load_configuration(const ConfigurationSources& sources) {
    LayeredConfig config;
    std::optional<std::string> failure = config.add_yaml_text(builtin_configuration);
    if (sources.config_file) {
        // Only the file's metadata decides ReadConfig; a file that exists but cannot be read
        // stops the program below like a file that is not valid YAML.
        std::error_code ec;
        (void)std::filesystem::status(*sources.config_file, ec);
        // A path that does not exist sets the error code too, so a missing config file is returned
        // as ReadConfig and does not reach the fatal call.
        if (ec) return ConfigurationError::read_config();
        if (!failure) failure = config.add_yaml_file(*sources.config_file, /*required=*/true);
    }
    if (sources.settings_file && !failure) {
        // "Not required" covers only reading the file: if it can be read but holds invalid YAML,
        // that is still a failure.
        failure = config.add_yaml_file(*sources.settings_file, /*required=*/false);
    }
    if (failure) engine::log::fatal("Failed to build settings: {}", *failure);
    // Added last, so VORNA_AUDIO_MUSIC=0.5 wins over audio.music in the settings file.
    config.add_environment(sources.environment, "VORNA", '_');

    settings::Settings settings{volume(config, "audio.music"), volume(config, "audio.effects")};

    auto base_url = config.get_text("lobby.base_url");
    if (!base_url) return ConfigurationError::parse_config("Could not parse lobby.base_url");
    // A bare "assets:" line in the config file makes this look-up fail: its null replaces the
    // whole built-in table.
    auto assets_path = config.get_text("assets.path");
    if (!assets_path) return ConfigurationError::parse_config("Missing assets.path configuration");
    auto format_text = config.get_text("assets.format");
    if (!format_text) return ConfigurationError::parse_config("Could not parse assets.format");
    auto format = parse_asset_format(*format_text);
    if (auto* error = std::get_if<ConfigurationError>(&format)) return *error;

    return LoadedConfiguration{
        resources::ApplicationConfiguration{*base_url, *assets_path,
                                            std::get<resources::AssetFormat>(format)},
        settings};
}

// "ZIP" matches after lower-casing, but " zip" does not, as blanks are not trimmed.
std::variant<resources::AssetFormat, ConfigurationError> parse_asset_format(std::string_view text) {
    std::string lowered{text};
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lowered == "folder") return resources::AssetFormat::Folder;
    if (lowered == "zip") return resources::AssetFormat::Zip;
    return ConfigurationError::parse_config("Possible asset format: Folder or Zip");
}

}  // namespace client::cfg
