/*
 * Checks where the settings file is looked for, what a save writes, and how a failed save reports
 * itself. The environment is passed in as a lookup function built from a map, so the real
 * variables of the process play no part. Files go into a temporary folder, and one test reads the
 * saved file back through the configuration loader.
 */
#include <gtest/gtest.h>

#include <map>

#include "client/cfg.hpp"
#include "client/settings.hpp"
#include "temp_dir.hpp"

namespace {

using client::settings::Settings;

// The map moves into the returned function, which can therefore outlive the call. A missing name
// gives nullopt and a variable set to "" gives an empty string, so the two cases stay distinct.
client::settings::EnvLookup env(std::map<std::string, std::string> values) {
    return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
        auto it = values.find(std::string{name});
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

TEST(SettingsFilePath, FollowsTheVariablesInOrder) {
    using P = std::optional<std::filesystem::path>;
    // An empty variable counts as unset and the next one is tried. The first variable is the whole
    // file path, while the others name a folder to which Vorna/settings.yml is added, below
    // .config for HOME.
    const std::vector<std::pair<std::map<std::string, std::string>, P>> cases{
        {{{"VORNA_SETTINGS_FILE", "/s/f.yml"}, {"APPDATA", "/a"}}, P{"/s/f.yml"}},
        {{{"VORNA_SETTINGS_FILE", ""}, {"APPDATA", "/a"}}, P{"/a/Vorna/settings.yml"}},
        {{{"APPDATA", "/a"}, {"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}, P{"/a/Vorna/settings.yml"}},
        {{{"APPDATA", ""}, {"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}, P{"/x/Vorna/settings.yml"}},
        {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/h"}}, P{"/h/.config/Vorna/settings.yml"}},
        {{{"HOME", ""}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& [vars, expected] : cases) {
        EXPECT_EQ(client::settings::settings_file_path(env(vars)), expected);
    }
}

TEST(SaveSettings, WritesTwoDecimalsAndReadsBack) {
    client::testing::TempDir dir;
    // Neither folder level exists yet, so the save has to create both.
    auto file = dir.path() / "deep" / "er" / "settings.yml";
    auto lookup = env({{"VORNA_SETTINGS_FILE", file.string()}});
    ASSERT_EQ(client::settings::save_settings(Settings{0.333F, 1.0F}, lookup), std::nullopt);
    EXPECT_EQ(client::testing::read_file(file), "audio:\n  music: 0.33\n  effects: 1.00\n");

    // The second save goes over an existing file, which must be replaced as a whole.
    ASSERT_EQ(client::settings::save_settings(Settings{0.5F, 0.0F}, lookup), std::nullopt);
    EXPECT_EQ(client::testing::read_file(file), "audio:\n  music: 0.50\n  effects: 0.00\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator{file.parent_path()}, {}), 1)
        << "no temporary file is left behind";

    client::cfg::ConfigurationSources sources;
    sources.settings_file = file;
    auto loaded = std::get<client::cfg::LoadedConfiguration>(client::cfg::load_configuration(sources));
    // 0.5 and 0 survive two decimals and binary floats exactly, so plain equality works; 0.333
    // would come back as 0.33.
    EXPECT_EQ(loaded.settings.music, 0.5F);
    EXPECT_EQ(loaded.settings.effects, 0.0F);
}

TEST(SaveSettings, FailuresAreReturnedAndKeepTheOldFile) {
    EXPECT_EQ(client::settings::save_settings(Settings{}, env({}))->message,
              "no config folder for the user found");

    client::testing::TempDir dir;
    // A regular file stands where the parent folder should be, so no settings file can be created
    // below it.
    auto blocker = dir.write("file", "x");
    EXPECT_TRUE(client::settings::write_settings_file(blocker / "settings.yml", Settings{}));

    // A folder in the file's place cannot be replaced: the save fails and nothing else changes.
    auto occupied = dir.path() / "settings.yml";
    dir.write("settings.yml/keep", "old");
    EXPECT_TRUE(client::settings::write_settings_file(occupied, Settings{}));
    EXPECT_EQ(client::testing::read_file(occupied / "keep"), "old");
    // The two entries are "file" and the folder "settings.yml"; a leftover temporary file would
    // make three.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator{dir.path()}, {}), 2);
}

}  // namespace
