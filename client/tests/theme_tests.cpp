/*
 * Checks the parsing of hex colours and of whole themes, in object form and in array form,
 * together with the exact error texts. The theme texts are generated from theme_keys, and each
 * colour encodes its index, so a value that lands in the wrong field shows up. Errors come back as
 * strings in a variant, and several tests also pin the line and column they name.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "client/assets/theme.hpp"

namespace {

using namespace client::assets::theme;

// Channels are given as bytes and divided by 255, so 30 becomes about 0.118. The results are
// compared for equality, without a tolerance.
Srgba rgba(int r, int g, int b, int a = 255) {
    return {r / 255.0F, g / 255.0F, b / 255.0F, a / 255.0F};
}

TEST(ParseHexColor, Notations) {
    // The # is optional and case does not matter. Short forms double each digit: #F008 is FF 00 00
    // 88, so alpha is 136. Without alpha digits the colour is opaque.
    const std::vector<std::pair<std::string, Srgba>> good{
        {"#FFF", rgba(255, 255, 255)},   {"FFF", rgba(255, 255, 255)},
        {"fff", rgba(255, 255, 255)},    {"#1E90FF", rgba(30, 144, 255)},
        {"#1e90ff80", rgba(30, 144, 255, 128)}, {"#F008", rgba(255, 0, 0, 136)},
        {"000", rgba(0, 0, 0)},          {"#8888", rgba(136, 136, 136, 136)},
    };
    for (const auto& [text, expected] : good) {
        SCOPED_TRACE(text);
        auto got = parse_hex_color(text);
        ASSERT_TRUE(std::holds_alternative<Srgba>(got)) << std::get<std::string>(got);
        EXPECT_EQ(std::get<Srgba>(got), expected);
    }
    // One leading # does not count towards the length. "##FFF" therefore leaves four characters, a
    // valid length, and fails on the second #. A space or a plus sign is refused too, although
    // many number parsers accept them.
    const std::vector<std::pair<std::string, std::string>> bad{
        {"#12345", "Unexpected length of hex string"}, {"", "Unexpected length of hex string"},
        {"#", "Unexpected length of hex string"},      {"##FFF", "Invalid hex string"},
        {"FGF", "Invalid hex string"},                 {"#1234567", "Unexpected length of hex string"},
        {" FFF", "Invalid hex string"},                {"+1FF", "Invalid hex string"},
    };
    for (const auto& [text, message] : bad) {
        SCOPED_TRACE(text);
        auto got = parse_hex_color(text);
        ASSERT_TRUE(std::holds_alternative<std::string>(got));
        EXPECT_EQ(std::get<std::string>(got), message);
    }
}

// A theme object with colour i = "#0000" + two hex digits of i, so each key's value is distinct.
std::string theme_object(const std::string& extra = "", const std::vector<std::string>& skip = {}) {
    std::string body;
    for (std::size_t i = 0; i < theme_color_count; ++i) {
        std::string key{theme_keys[i]};
        // A skipped key leaves the others unchanged, because the colour comes from the index in
        // theme_keys and not from the position in the text.
        if (std::find(skip.begin(), skip.end(), key) != skip.end()) continue;
        body += fmt::format("{}\"{}\": \"#0000{:02x}\"", body.empty() ? "" : ",\n  ", key, i);
    }
    return "{\n  " + body + extra + "\n}\n";
}

// Returns "loaded" for a valid theme, so a test can compare one string whether the parse failed or
// not.
std::string error_of(const std::string& text) {
    auto got = parse_theme(std::string_view{text});
    if (std::holds_alternative<Theme>(got)) return "loaded";
    return std::get<std::string>(got);
}

TEST(ParseTheme, ObjectFormInAnyKeyOrderWithUnknownKeysIgnored) {
    // The unknown key holds nested values and even a repeated "a"; all of it has to be skipped
    // without an error.
    auto got = parse_theme(std::string_view{theme_object(",\n  \"comment\": {\"a\": [1, {\"b\": null}], \"a\": 2}")});
    ASSERT_TRUE(std::holds_alternative<Theme>(got)) << std::get<std::string>(got);
    auto theme = std::get<Theme>(got);
    for (std::size_t i = 0; i < theme_color_count; ++i) {
        EXPECT_EQ(theme_color(theme, i), rgba(0, 0, static_cast<int>(i))) << theme_keys[i];
    }

    std::string reversed = "{";
    // Counts down from the last index to 0 without the unsigned index wrapping inside the body.
    // Index 0 is written last and so gets no comma.
    for (std::size_t i = theme_color_count; i-- > 0;) {
        reversed += fmt::format("\"{}\":\"{}\"{}", theme_keys[i], i == 2 ? "#102030" : "#FFF", i ? "," : "");
    }
    reversed += "}";
    auto rev = parse_theme(std::string_view{reversed});
    ASSERT_TRUE(std::holds_alternative<Theme>(rev));
    // Only index 2 got #102030, which is 16, 32, 48, so this ties background_color to that key in
    // spite of the reversed order.
    EXPECT_EQ(std::get<Theme>(rev).background_color, rgba(16, 32, 48));
    EXPECT_EQ(std::get<Theme>(rev).text_color, rgba(255, 255, 255));
}

TEST(ParseTheme, ArrayForm) {
    std::string array = " [";
    // Here the index is in the red channel and the # is left out. error_color is the last element,
    // 0f0000, and perf_indicator_color the first, 000000. White space around the array is allowed.
    for (std::size_t i = 0; i < theme_color_count; ++i) array += fmt::format("{}\"{:02x}0000\"", i ? "," : "", i);
    auto got = parse_theme(std::string_view{array + "]\n\t"});
    ASSERT_TRUE(std::holds_alternative<Theme>(got)) << std::get<std::string>(got);
    EXPECT_EQ(std::get<Theme>(got).error_color, rgba(15, 0, 0));
    EXPECT_EQ(std::get<Theme>(got).perf_indicator_color, rgba(0, 0, 0));

    std::string fifteen = "[";
    for (std::size_t i = 0; i < 15; ++i) fifteen += fmt::format("{}\"#FFF\"", i ? "," : "");
    // Column 106 is the closing bracket: one opening bracket, 15 strings of 6 characters and 14
    // commas fill the first 105 columns.
    EXPECT_EQ(error_of(fifteen + "]"), "invalid length 15, expected struct Theme with 16 elements at line 1 column 106");
    EXPECT_EQ(error_of(fifteen + ",\"#FFF\",\"#FFF\"]").substr(0, 60),
              "invalid length 17, expected struct Theme with 16 elements at");
    // The 1 is in column 2; the error names column 3, the bracket that ends the number.
    EXPECT_EQ(error_of("[1]"), "invalid type: integer `1`, expected a string at line 1 column 3");
}

TEST(ParseTheme, Rejections) {
    // With two keys missing, the error names only focus_color. A repeated key is refused with
    // either of two values.
    const std::vector<std::pair<std::string, std::string>> cases{
        {theme_object("", {"focus_color", "error_color"}), "missing field `focus_color`"},
        {theme_object(",\n  \"text_color\": \"#0000ff\""), "duplicate field `text_color`"},
        {theme_object(",\n  \"text_color\": \"#000003\""), "duplicate field `text_color`"},
        {"{\"focus_color\": 5}", "invalid type: integer `5`, expected a string"},
        {"{\"focus_color\": {}}", "invalid type: map, expected a string"},
        {"{\"focus_color\": \"#12345\"}", "Unexpected length of hex string"},
        {"{\"focus_color\": \"#GGG\"}", "Invalid hex string"},
        {"\"#FFF\"", "invalid type: string \"#FFF\", expected struct Theme"},
        {"null", "invalid type: null, expected struct Theme"},
    };
    for (const auto& [text, start] : cases) {
        SCOPED_TRACE(text);
        auto error = error_of(text);
        // Only the start is compared, because the position differs from case to case; the next
        // check makes sure that there is one.
        EXPECT_EQ(error.substr(0, start.size()), start);
        EXPECT_NE(error.find(" at line "), std::string::npos) << error;
    }
    EXPECT_EQ(error_of(theme_object("", {"error_color"})).substr(0, 46), "missing field `error_color` at line 17 column ");
    // A byte-order mark is not white space: refused before a valid theme like any other byte.
    EXPECT_EQ(error_of("\xEF\xBB\xBF" + theme_object()), "expected value at line 1 column 1");
    // Empty input, text after a complete theme and a trailing comma must fail, but the wording is
    // left open.
    for (const std::string& text : std::vector<std::string>{"", "   \n", theme_object() + "x", theme_object() + "{}", "{\"a\": 1,}"}) {
        SCOPED_TRACE(text);
        EXPECT_NE(error_of(text), "loaded");
    }
}

}  // namespace

namespace {

TEST(LoadTheme, FailuresNameTheTheme) {
    std::string text = "{\"focus_color\": \"#12\"}";
    auto got = client::assets::theme::load_theme(std::vector<std::uint8_t>(text.begin(), text.end()), "themes/default.json");
    ASSERT_TRUE(std::holds_alternative<std::string>(got));
    // The parser's message is kept behind the prefix. Column 21 is the closing quote of "#12", so
    // a bad colour is reported at the end of its string.
    EXPECT_EQ(std::get<std::string>(got), "Failed to load theme: Unexpected length of hex string at line 1 column 21");
}

}  // namespace
