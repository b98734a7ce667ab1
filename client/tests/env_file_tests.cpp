/*
 * Checks the .env support in two steps: parse_env_file turns text into name and value pairs, and
 * load_env_file finds a file and puts its pairs into the process environment. The loading tests
 * therefore change real environment variables and first set or clear the names they examine.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "client/env_file.hpp"
#include "temp_dir.hpp"

namespace {

using client::EnvEntries;

// A bad line is skipped and parsing goes on: of the six entries in the mixed row, B alone
// survives. A # starts a comment after a blank but not inside a word, so "x # note" gives x while
// "x#y" stays whole.
TEST(ParseEnvFile, Lines) {
    const std::vector<std::pair<std::string, EnvEntries>> cases{
        {"A=1\nB=two\n", {{"A", "1"}, {"B", "two"}}},
        {"# comment\n\n  A = spaced  \r\n", {{"A", "spaced"}}},
        {"export A=1", {{"A", "1"}}},
        {"A=x # note\nB=x#y", {{"A", "x"}, {"B", "x#y"}}},
        {"A='lit $X \\n # x'", {{"A", "lit $X \\n # x"}}},
        {"A=\"esc \\\" \\n \\\\ # x\" # note", {{"A", "esc \" \n \\ # x"}}},
        {"A=\"two\nlines\"\nB=3", {{"A", "two\nlines"}, {"B", "3"}}},
        {"A=", {{"A", ""}}},
        {"A=hello world", {{"A", "hello world"}}},
        {"no equals\n1A=2\n=3\nB=ok\nC=\"x\" junk\nD=\"open", {{"B", "ok"}}},
        {"A.B_c=1", {{"A.B_c", "1"}}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(client::parse_env_file(text), expected);
    }
}

TEST(LoadEnvFile, NearestFileInTheFolderOrItsParentsSetsOnlyUnsetVariables) {
    client::testing::TempDir dir;
    dir.write(".env", "VORNA_TEST_ENV_TOP=top\nVORNA_TEST_ENV_SET=file\n");
    dir.write("a/.env", "VORNA_TEST_ENV_NEAR=near\nVORNA_TEST_ENV_SET=file\n");
    std::filesystem::create_directories(dir.path() / "a" / "b" / "c");
    ::setenv("VORNA_TEST_ENV_SET", "already", 1);
    ::unsetenv("VORNA_TEST_ENV_NEAR");
    ::unsetenv("VORNA_TEST_ENV_TOP");

    // The search starts in a/b/c and climbs, so it meets a/.env before the one at the top.
    client::load_env_file(dir.path() / "a" / "b" / "c");
    EXPECT_STREQ(std::getenv("VORNA_TEST_ENV_NEAR"), "near");
    EXPECT_EQ(std::getenv("VORNA_TEST_ENV_TOP"), nullptr) << "only the nearest file is read";
    EXPECT_STREQ(std::getenv("VORNA_TEST_ENV_SET"), "already");
}

TEST(LoadEnvFile, SkipsWhatIsNotAReadableFile) {
    client::testing::TempDir dir;
    dir.write(".env", "VORNA_TEST_ENV_PARENT=p\n");
    std::filesystem::create_directories(dir.path() / "x" / ".env");  // a folder, not a file
    ::unsetenv("VORNA_TEST_ENV_PARENT");
    client::load_env_file(dir.path() / "x");
    EXPECT_STREQ(std::getenv("VORNA_TEST_ENV_PARENT"), "p");

    ::unsetenv("VORNA_TEST_ENV_PARENT");
    client::load_env_file(dir.path() / "no" / "such" / "folder");
    EXPECT_STREQ(std::getenv("VORNA_TEST_ENV_PARENT"), "p") << "a missing start folder still finds its parents' file";
}

}  // namespace
