/*
 * Exercises configuration loading from four stacked sources: built-in defaults, the config file,
 * the user settings file and environment pairs, where a later source wins for a key it names. The
 * tests describe the sources in a Layers value; load() writes them to a temporary folder and calls
 * load_configuration, and loaded() unwraps a result that must succeed. Bad keys come back as
 * ConfigurationError values, whereas unparsable YAML ends in a fatal stop, which those tests turn
 * into an exception. The LayeredConfig tests sit one level lower and check YAML parsing, alias
 * expansion and file limits directly.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "client/cfg.hpp"
#include "client/cfg/layered.hpp"
#include "engine/log/log.hpp"
#include "temp_dir.hpp"

namespace {

using client::cfg::ConfigurationError;
using client::cfg::ConfigurationSources;
using client::cfg::LoadedConfiguration;
using client::resources::AssetFormat;
using Env = std::vector<std::pair<std::string, std::string>>;

// An empty optional means the file is not written at all, which differs from an empty string: that
// writes a file of zero length. Cases rely on the member order, so {"text", {}, {}} sets the
// config file and leaves the other two sources out.
struct Layers {
    std::optional<std::string> config;    // text of the -c file
    std::optional<std::string> settings;  // text of the user settings file
    Env environment;
};

client::cfg::ConfigurationResult load(const Layers& layers) {
    // The folder has to outlive the load_configuration call below, because the sources hold paths
    // into it and not the text.
    client::testing::TempDir dir;
    ConfigurationSources sources;
    if (layers.config) sources.config_file = dir.write("config.yml", *layers.config);
    // The settings path is passed even when no settings text was given, so those cases also check
    // that an absent settings file is tolerated. The config path, by contrast, stays unset without
    // a config text.
    sources.settings_file = dir.path() / "Vorna" / "settings.yml";
    if (layers.settings) dir.write("Vorna/settings.yml", *layers.settings);
    sources.environment = layers.environment;
    return client::cfg::load_configuration(sources);
}

// Unwraps a load that should succeed. ADD_FAILURE marks the test as failed without leaving it, and
// a default LoadedConfiguration is returned, so the caller's own comparisons still run and may
// report further mismatches after the first message.
LoadedConfiguration loaded(const Layers& layers) {
    auto result = load(layers);
    if (auto* error = std::get_if<ConfigurationError>(&result)) {
        ADD_FAILURE() << "unexpected " << error->debug();
        return {};
    }
    return std::get<LoadedConfiguration>(result);
}

TEST(LoadConfiguration, BuiltInDefaultsWhenNothingElseIsGiven) {
    auto c = loaded({});
    EXPECT_EQ(c.application.lobby_base_url, "https://127.0.0.1:8443");
    EXPECT_EQ(c.application.assets_path, "./assets");
    EXPECT_EQ(c.application.asset_format, AssetFormat::Folder);
    EXPECT_EQ(c.settings.music, 1.0F);
    EXPECT_EQ(c.settings.effects, 1.0F);
}

// One row of the precedence table: the sources, then the four values expected once they are
// merged. Effects volume is not compared here.
struct PrecedenceCase {
    const char* name;
    Layers layers;
    float music;
    std::string base_url;
    std::string assets_path;
    AssetFormat format;
};

// Merging works per key and not per table. With music 0.8 in the config file and 0.30 in the
// settings file the result is 0.3, and an added environment value of 0.1 beats both. A config file
// that sets just lobby.base_url leaves music at 1.0 and the assets path at its default.
TEST(LoadConfiguration, LaterSourcesWinKeyByKey) {
    const std::string builtin_url = "https://127.0.0.1:8443";
    const std::vector<PrecedenceCase> cases{
        {"config file over built-in", {"audio:\n  music: 0.8\n", {}, {}}, 0.8F, builtin_url, "./assets", AssetFormat::Folder},
        {"settings file over config file",
         {"audio:\n  music: 0.8\n", "audio:\n  music: 0.30\n  effects: 1.00\n", {}}, 0.3F, builtin_url, "./assets", AssetFormat::Folder},
        {"environment over both",
         {"audio:\n  music: 0.8\n", "audio:\n  music: 0.30\n", {{"VORNA_AUDIO_MUSIC", "0.1"}}}, 0.1F, builtin_url, "./assets", AssetFormat::Folder},
        {"prefix in any case, format in any case",
         {{}, {}, {{"vorna_Assets_FORMAT", "ZIP"}, {"Vorna_assets_path", "/opt/a.zip"}}}, 1.0F, builtin_url, "/opt/a.zip", AssetFormat::Zip},
        {"base URL cannot be set from the environment",
         {{}, {}, {{"VORNA_LOBBY_BASE_URL", "https://elsewhere"}}}, 1.0F, builtin_url, "./assets", AssetFormat::Folder},
        {"base URL from the config file, other keys kept",
         {"lobby:\n  base_url: https://lobby.test:1\n", {}, {}}, 1.0F, "https://lobby.test:1", "./assets", AssetFormat::Folder},
        {"base URL from the settings file", {{}, "lobby:\n  base_url: http://x\n", {}}, 1.0F, "http://x", "./assets", AssetFormat::Folder},
        {"other prefixes are ignored", {{}, {}, {{"VORNAX_ASSETS_PATH", "p"}, {"ASSETS_PATH", "q"}}}, 1.0F, builtin_url, "./assets", AssetFormat::Folder},
        {"an empty variable is a value", {{}, {}, {{"VORNA_ASSETS_PATH", ""}}}, 1.0F, builtin_url, "", AssetFormat::Folder},
        {"any scalar reads as text", {"assets:\n  path: 12\n", {}, {}}, 1.0F, builtin_url, "12", AssetFormat::Folder},
        {"empty config file", {"", {}, {}}, 1.0F, builtin_url, "./assets", AssetFormat::Folder},
        {"comment-only settings file", {{}, "# nothing\n", {}}, 1.0F, builtin_url, "./assets", AssetFormat::Folder},
    };
    for (const auto& c : cases) {
        // Names the failing row in the output, since the rows share the same expectation lines.
        SCOPED_TRACE(c.name);
        auto got = loaded(c.layers);
        EXPECT_FLOAT_EQ(got.settings.music, c.music);
        EXPECT_EQ(got.application.lobby_base_url, c.base_url);
        EXPECT_EQ(got.application.assets_path, c.assets_path);
        EXPECT_EQ(got.application.asset_format, c.format);
    }
}

// A volume never makes loading fail in these cases: a number is clamped to 0..1 and anything
// unusable becomes 1. So 7 gives 1, -2 gives 0, and abc, a list or a table gives 1. NaN needs its
// own rows because it compares false with both limits and would slip through a plain clamp.
TEST(LoadConfiguration, VolumesFallBackToOneAndAreClamped) {
    const std::vector<std::pair<std::string, float>> cases{
        {"7", 1.0F},     {"-2", 0.0F},   {"abc", 1.0F},   {".nan", 1.0F},  {"NaN", 1.0F},
        {".inf", 1.0F},  {"-.inf", 0.0F}, {"1e-1", 0.1F}, {"\"0.25\"", 0.25F}, {"0.333", 0.333F},
        {"off", 0.0F},   {"yes", 1.0F},  {"~", 1.0F},     {"[0.5]", 1.0F}, {"{a: 0.5}", 1.0F},
        {"0x10", 1.0F},  {"1e999", 1.0F}, {"+0.5", 0.5F}, {"0.5 ", 0.5F},  {"", 1.0F},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE("effects: " + text);
        // The text is pasted behind the key, so YAML rules apply before the number is read: quotes
        // around 0.25 are removed, the blank after 0.5 is dropped, and off and yes act as 0 and 1.
        // Music is checked too, to show that a bad effects value does not spill over.
        auto got = loaded({"audio:\n  effects: " + text + "\n", {}, {}});
        EXPECT_FLOAT_EQ(got.settings.effects, expected);
        EXPECT_EQ(got.settings.music, 1.0F);
    }
    // Environment values do not pass through YAML, so blanks count: " 0.5" is no number and falls
    // back to 1. Clamping still applies, as 2 becomes 1.
    const std::vector<std::pair<std::string, float>> env_cases{
        {"0.5", 0.5F}, {"nan", 1.0F}, {"inf", 1.0F}, {" 0.5", 1.0F}, {"", 1.0F}, {"2", 1.0F}, {"-0", 0.0F},
    };
    for (const auto& [text, expected] : env_cases) {
        SCOPED_TRACE("VORNA_AUDIO_MUSIC=" + text);
        EXPECT_FLOAT_EQ(loaded({{}, {}, {{"VORNA_AUDIO_MUSIC", text}}}).settings.music, expected);
    }
    EXPECT_EQ(loaded({"audio: 5\n", {}, {}}).settings.music, 1.0F) << "a scalar replaces the table";
}

// Keys are checked in a fixed order, lobby.base_url, then assets.path, then assets.format, and the
// first bad one is the error returned. With "lobby: 1" and "assets: 2" the report is about the
// base URL; with a list as path and tar as format it is about the path.
TEST(LoadConfiguration, BadKeysAreReportedInOrder) {
    const std::vector<std::pair<Layers, ConfigurationError>> cases{
        {{"assets:\n  format: tar\n", {}, {}}, ConfigurationError::parse_config("Possible asset format: Folder or Zip")},
        {{{}, {}, {{"VORNA_ASSETS_FORMAT", "folders"}}}, ConfigurationError::parse_config("Possible asset format: Folder or Zip")},
        {{"lobby:\n  base_url: {a: 1}\n", {}, {}}, ConfigurationError::parse_config("Could not parse lobby.base_url")},
        {{"lobby:\n  base_url: ~\n", {}, {}}, ConfigurationError::parse_config("Could not parse lobby.base_url")},
        {{"lobby: []\n", {}, {}}, ConfigurationError::parse_config("Could not parse lobby.base_url")},
        {{"assets:\n  path: [a, b]\n", {}, {}}, ConfigurationError::parse_config("Missing assets.path configuration")},
        {{"assets:\n  format: {zip: 1}\n", {}, {}}, ConfigurationError::parse_config("Could not parse assets.format")},
        {{"lobby: 1\nassets: 2\n", {}, {}}, ConfigurationError::parse_config("Could not parse lobby.base_url")},
        {{"assets:\n  path: []\n  format: tar\n", {}, {}}, ConfigurationError::parse_config("Missing assets.path configuration")},
    };
    for (const auto& [layers, expected] : cases) {
        SCOPED_TRACE(expected.debug());
        auto result = load(layers);
        // Ends the test here on a mismatch, because std::get below would throw on the other
        // alternative.
        ASSERT_TRUE(std::holds_alternative<ConfigurationError>(result));
        EXPECT_EQ(std::get<ConfigurationError>(result), expected);
    }
}

// A config file that was named must exist: its absence is returned as an error value, unlike a
// missing settings file.
TEST(LoadConfiguration, MissingConfigFileIsReadConfig) {
    client::testing::TempDir dir;
    ConfigurationSources sources;
    sources.config_file = dir.path() / "absent.yml";
    auto result = client::cfg::load_configuration(sources);
    ASSERT_TRUE(std::holds_alternative<ConfigurationError>(result));
    EXPECT_EQ(std::get<ConfigurationError>(result).debug(), "ReadConfig");
}

TEST(ConfigurationError, DebugForms) {
    EXPECT_EQ(ConfigurationError::read_config().debug(), "ReadConfig");
    EXPECT_EQ(ConfigurationError::parse_config("Missing assets.path configuration").debug(),
              "ParseConfig(\"Missing assets.path configuration\")");
    EXPECT_EQ(ConfigurationError::parse_config("a \"b\"\\").debug(), "ParseConfig(\"a \\\"b\\\"\\\\\")");
}

// One LayeredConfig is used throughout, so the reads at the end also show that the refused texts
// left nothing behind that blocks a later good one. The root must be a single mapping: a list or a
// second document after --- is an error.
TEST(LayeredConfig, InvalidYamlIsAnErrorAndMissingOptionalFilesAreSkipped) {
    client::cfg::LayeredConfig config;
    EXPECT_TRUE(config.add_yaml_text("a: [1, 2\n").has_value());
    EXPECT_TRUE(config.add_yaml_text("- just\n- a list\n").has_value());
    EXPECT_TRUE(config.add_yaml_text("a: 1\n---\nb: 2\n").has_value());
    // The second argument says whether the file is required. The same missing path is no error
    // with false and an error with true; a directory such as "/" also fails when required.
    EXPECT_FALSE(config.add_yaml_file("/nonexistent/settings.yml", false).has_value());
    EXPECT_TRUE(config.add_yaml_file("/nonexistent/settings.yml", true).has_value());
    EXPECT_TRUE(config.add_yaml_file("/", true).has_value());
    EXPECT_FALSE(config.add_yaml_text("a:\n  b: 2\n").has_value());
    // Dots walk down the tables, so a.b yields 2. Asking for the table a as text, or going below
    // the scalar a.b, yields no value instead of an error.
    EXPECT_EQ(config.get_number("a.b"), 2.0);
    EXPECT_EQ(config.get_text("a"), std::nullopt);
    EXPECT_EQ(config.get_text("a.b.c"), std::nullopt);
}

}  // namespace

namespace {

TEST(LoadConfiguration, InvalidYamlInEitherFileStopsTheProgram) {
    // While this object lives, a fatal stop throws FatalError instead of ending the process, so it
    // must be created before load() runs.
    engine::log::FatalThrows throws;
    for (const Layers& layers : {Layers{"a: [\n", {}, {}}, Layers{{}, "audio:\n music: 1\n  effects: 2\n", {}}}) {
        try {
            (void)load(layers);
            ADD_FAILURE() << "no fatal stop";
        } catch (const engine::log::FatalError& e) {
            EXPECT_TRUE(std::string_view{e.what()}.starts_with("Failed to build settings: ")) << e.what();
        }
    }
}

}  // namespace

namespace {

// Aliases of aliases: each level names the one below ten times, so `depth` levels expand to
// 10^depth values from a few hundred bytes of text.
std::string alias_bomb(int depth) {
    std::string text = "l0: &l0 {a: 1, b: 2}\n";
    // Level 1 becomes "l1: &l1 {k0: *l0, ..., k9: *l0}", and the doubled braces in the format
    // string are fmt's escape for a literal one. At depth 3 that makes 10 * 10 * 10 = 1000 copies
    // of l0, or 2000 scalars.
    for (int level = 1; level <= depth; ++level) {
        text += fmt::format("l{0}: &l{0} {{", level);
        for (int k = 0; k < 10; ++k) text += fmt::format("{}k{}: *l{}", k ? ", " : "", k, level - 1);
        text += "}\n";
    }
    return text;
}

TEST(LayeredConfig, DocumentsThatExpandWithoutBoundAreRefused) {
    client::cfg::LayeredConfig config;
    // a few levels expand to a few thousand values: read, aliases and all
    EXPECT_FALSE(config.add_yaml_text(alias_bomb(3)).has_value());
    // Follows the aliases down one path: l3.k9 is l2, its k0 is l1, its k1 is l0, whose a is 1.
    EXPECT_EQ(config.get_number("l3.k9.k0.k1.a"), 1.0);
    // nine levels would be 10^9 values
    auto error = config.add_yaml_text(alias_bomb(9));
    // Must stop the test when no error came back, since the next line dereferences it.
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("aliases nested too deep"), std::string::npos) << *error;
}

// The file type has to be checked before reading: /dev/zero never ends, and opening a FIFO without
// a writer blocks, so a missing check would hang this test and not just fail it.
TEST(LayeredConfig, OnlyRegularFilesOfAConfigurationsSizeAreRead) {
    client::testing::TempDir dir;
    const auto fifo = dir.path() / "fifo.yml";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto huge = dir.path() / "huge.yml";
    std::filesystem::create_directories(dir.path());
    {
        // The inner scope closes the stream, so the whole file is on disk before it is read back.
        std::ofstream out(huge);
        // Valid settings come first and 2 MiB of comment follow, so the size alone is the reason
        // for refusal.
        out << "audio:\n  music: 0.5\n# " << std::string(2U << 20, 'x') << "\n";
    }
    const struct {
        std::filesystem::path path;
        std::string why;
    } cases[] = {{"/dev/zero", "is not a regular file"}, {fifo, "is not a regular file"}, {huge, "too large"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        client::cfg::LayeredConfig config;
        auto required = config.add_yaml_file(c.path, true);
        ASSERT_TRUE(required.has_value());
        EXPECT_NE(required->find(c.why), std::string::npos) << *required;
        // an optional file (the settings file) is skipped silently, like an unreadable one
        EXPECT_FALSE(config.add_yaml_file(c.path, false).has_value());
        // The huge file does hold music 0.5, so an empty result proves that no part of it was
        // kept.
        EXPECT_EQ(config.get_number("audio.music"), std::nullopt);
    }
}

TEST(LoadConfiguration, AnAliasBombInEitherFileStopsWithTheSettingsError) {
    engine::log::FatalThrows throws;
    // The bomb is tried as config file and as settings file. An expansion that is refused ends
    // with the same message prefix as a syntax error.
    for (const Layers& layers : {Layers{alias_bomb(9), {}, {}}, Layers{{}, alias_bomb(9), {}}}) {
        try {
            (void)load(layers);
            ADD_FAILURE() << "no fatal stop";
        } catch (const engine::log::FatalError& e) {
            EXPECT_TRUE(std::string_view{e.what()}.starts_with("Failed to build settings: ")) << e.what();
        }
    }
}

}  // namespace
