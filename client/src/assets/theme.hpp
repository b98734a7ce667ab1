#pragma once
// The colour theme: sixteen named colours the screens and displays take their colours from.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/render/color.hpp"

namespace client::assets::theme {

// A colour in sRGB: red, green, blue and alpha, each 0..1.
struct Srgba {
    float red = 0.0F;
    float green = 0.0F;
    float blue = 0.0F;
    float alpha = 1.0F;
    bool operator==(const Srgba&) const = default;
};

// The order of the fields is the order of the theme file's array form.
struct Theme {
    Srgba perf_indicator_color;
    Srgba focus_color;
    Srgba background_color;
    Srgba text_color;
    Srgba text_box_background_color;
    Srgba button_pressed_color;
    Srgba button_border_color;
    Srgba hover_background_color;
    Srgba choice_background_color;
    Srgba team1_color;
    Srgba team2_color;
    Srgba team3_color;
    Srgba team4_color;
    Srgba neutral_color;
    Srgba unknown_color;
    Srgba error_color;
    bool operator==(const Theme&) const = default;
};

inline constexpr std::size_t theme_color_count = 16;
extern const std::array<std::string_view, theme_color_count> theme_keys;

// The colour of the key at `index` in table order.
Srgba& theme_color(Theme& theme, std::size_t index);

// "#" (optional) and 3, 4, 6 or 8 hexadecimal digits; the error is the parser's text.
std::variant<Srgba, std::string> parse_hex_color(std::string_view text);

// A theme file: one JSON object with the sixteen keys (each once; others ignored) or an array
// of the sixteen colours in key order. The error text names the problem and where it was found.
std::variant<Theme, std::string> parse_theme(std::span<const std::byte> bytes);
std::variant<Theme, std::string> parse_theme(std::string_view text);

// The asset loader of "json" files: a theme, or "Failed to load theme: " and the reason.
std::variant<Theme, std::string> load_theme(std::vector<std::uint8_t> bytes, std::string_view path);

// The renderer's linear form of a theme colour.
engine::render::LinearRgba linear(const Srgba& color);

}  // namespace client::assets::theme
