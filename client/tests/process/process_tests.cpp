/*
 * Starts the real client executable in a temporary folder and checks how it ends: exit status,
 * standard output and standard error. A run gets just the environment passed to it, so results do
 * not depend on the variables of the machine. The statuses tell the outcomes apart: 0 for help, 2
 * for wrong arguments, 1 for an unusable configuration, and 101 for a settings file that cannot be
 * read or parsed, or for a missing display.
 */
#include <gtest/gtest.h>

#include "../temp_dir.hpp"
#include "run_process.hpp"

namespace {

using client::testing::ProcessResult;
using client::testing::TempDir;

// Runs the real client in `dir` with a clean environment whose settings location is inside `dir`.
ProcessResult run_client(const TempDir& dir, const std::vector<std::string>& args,
                         std::map<std::string, std::string> env = {}) {
    // emplace keeps an entry that is already in the map, so a test can pass its own PATH or HOME.
    env.emplace("PATH", "/usr/bin:/bin");
    env.emplace("HOME", dir.path().string());
    return client::testing::run_process(VORNA_CLIENT_EXE, args, env, dir.path());
}

TEST(ClientProcess, HelpGoesToStandardOutputWithoutReadingTheConfiguration) {
    TempDir dir;
    // This file would stop the client with status 101 if it were read, so status 0 proves that
    // help comes first.
    auto broken = dir.write("broken.yml", "a: [\n");
    for (const std::string flag : {"--help", "-h"}) {
        auto r = run_client(dir, {flag}, {{"VORNA_SETTINGS_FILE", broken.string()}});
        EXPECT_EQ(r.status, 0) << flag;
        EXPECT_NE(r.out.find("-c,--config PATH"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("-h,--help"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

TEST(ClientProcess, UsageErrorsEndWithStatusTwo) {
    TempDir dir;
    // The file is valid YAML with a refused format, which would give status 1. Status 2 therefore
    // shows that the arguments are rejected before the file counts.
    auto config = dir.write("c.yml", "assets:\n  format: tar\n");
    const std::vector<std::vector<std::string>> cases{
        {"--bogus"},
        {"--conf", config.string()},
        {"--config"},
        {"-c"},
        {"-c", config.string(), "-c", config.string()},
        {"-c", config.string(), "--config=" + config.string()},
        {"extra"},
        {"--version"},
        {"-x"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        auto r = run_client(dir, args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("-c,--config PATH"), std::string::npos) << "usage on stderr: " << r.err;
    }
}

TEST(ClientProcess, ConfigurationErrorsEndWithStatusOne) {
    TempDir dir;
    auto r = run_client(dir, {"-c", (dir.path() / "absent.yml").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: ReadConfig\n");

    auto tar = dir.write("tar.yml", "assets:\n  format: tar\n");
    for (const auto& args : {std::vector<std::string>{"-c", tar.string()},
                             std::vector<std::string>{"--config=" + tar.string()}}) {
        r = run_client(dir, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Error: ParseConfig(\"Possible asset format: Folder or Zip\")\n");
    }
    // Without a file, a wrong format from the environment gives the same error as one from a file.
    r = run_client(dir, {}, {{"VORNA_ASSETS_PATH", "x"}, {"vorna_lobby_base", "x"}, {"VORNA_ASSETS_FORMAT", "Tar"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: ParseConfig(\"Possible asset format: Folder or Zip\")\n");
}

TEST(ClientProcess, UnparsableConfigurationFilesAreAFatalStop) {
    TempDir dir;
    // The list is not closed, so the file can be opened but its YAML does not parse.
    auto broken = dir.write("broken.yml", "audio: [1,\n");
    auto r = run_client(dir, {"-c", broken.string()});
    EXPECT_EQ(r.status, 101);
    EXPECT_TRUE(r.err.starts_with("Failed to build settings")) << r.err;

    r = run_client(dir, {}, {{"VORNA_SETTINGS_FILE", broken.string()}});
    EXPECT_EQ(r.status, 101);
    EXPECT_TRUE(r.err.starts_with("Failed to build settings")) << r.err;

    // A folder named as the config file exists, so it is no ReadConfig, but it cannot be read.
    r = run_client(dir, {"-c", dir.path().string()});
    EXPECT_EQ(r.status, 101);
    EXPECT_TRUE(r.err.starts_with("Failed to build settings")) << r.err;
}

TEST(ClientProcess, EnvironmentFileOfTheWorkingFolderSetsOnlyUnsetVariables) {
    TempDir dir;
    auto broken = dir.write("broken.yml", "{\n");
    dir.write(".env", "VORNA_SETTINGS_FILE=" + broken.string() + "\nVORNA_ASSETS_FORMAT=tar\n");
    std::filesystem::create_directories(dir.path() / "sub");

    // Runs in the subfolder, while the .env file lies one level above.
    auto sub = [&](std::map<std::string, std::string> env) {
        env.emplace("PATH", "/usr/bin:/bin");
        env.emplace("HOME", dir.path().string());
        return client::testing::run_process(VORNA_CLIENT_EXE, {}, env, dir.path() / "sub");
    };
    auto r = sub({});
    EXPECT_EQ(r.status, 101) << "the parent folder's .env named the broken settings file: " << r.err;

    // The variable set here wins over the broken file named in .env, so the settings no longer
    // stop the run. The format is unset and still comes from .env, which gives status 1 instead of
    // 101.
    r = sub({{"VORNA_SETTINGS_FILE", (dir.path() / "none.yml").string()}});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "Error: ParseConfig(\"Possible asset format: Folder or Zip\")\n");
}

}  // namespace

namespace {

// Where no window can be shown (no display server named, no video driver but SDL's invisible
// ones) the client says so and stops, instead of running unseen.
TEST(ClientProcess, WithoutADisplayTheClientStopsWithAnError) {
    TempDir dir;
    // No variable naming a display is passed, and the sound driver is the dummy one, so the
    // missing display is what stops the client.
    auto r = run_client(dir, {},
                        {{"VORNA_ASSETS_PATH", std::string(VORNA_SOURCE_DIR) + "/assets"},
                         {"VORNA_SETTINGS_FILE", (dir.path() / "settings.yml").string()},
                         {"SDL_AUDIODRIVER", "dummy"}});
    EXPECT_EQ(r.status, 101) << r.err;
    EXPECT_NE(r.err.find("no display found"), std::string::npos) << r.err;
}

}  // namespace
