#pragma once
// The user's volume settings and their settings file.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace client::settings {

// Volume factors of the music and of the sound effects, each in 0..1.
struct Settings {
    float music = 1.0F;
    float effects = 1.0F;
};

// A failed file operation, with its text.
struct IoError {
    std::string message;
};

using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;

// The process environment; an empty value counts as unset.
std::optional<std::string> environment_value(std::string_view name);

// VORNA_SETTINGS_FILE, else "Vorna/settings.yml" under APPDATA, else under XDG_CONFIG_HOME or
// HOME/.config; none when none of them is set.
std::optional<std::filesystem::path> settings_file_path(const EnvLookup& env = environment_value);

// The file's text: both volumes with two decimals.
std::string settings_text(const Settings& settings);

// Writes the settings file at `settings_file_path`, creating its folders. The text goes to a
// temporary file beside it that is renamed over the old one, so a broken save leaves the old file.
std::optional<IoError> save_settings(const Settings& settings,
                                     const EnvLookup& env = environment_value);
std::optional<IoError> write_settings_file(const std::filesystem::path& path,
                                           const Settings& settings);

}  // namespace client::settings
