// engine::config: small UTF-8 text helpers for edit fields.
//
//   char_count("né") == 2;  pop_last_char(text);  auto c = single_char(ev.text);  // one code point?
//   is_control(c) (U+0000-U+001F, U+007F-U+009F), is_alphanumeric(c) (letters and digits of any
//   script), trim_white_space("  a b ") == "a b"
// The texts are taken to be valid UTF-8 (what the window system gives); a stray byte counts as
// one character.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace engine::config {

std::size_t char_count(std::string_view text);
// Removes the last character (code point); false when the text was empty.
bool pop_last_char(std::string& text);
// The code point when `text` is exactly one character.
std::optional<char32_t> single_char(std::string_view text);

bool is_control(char32_t c);
bool is_alphabetic(char32_t c);
// The C library's UTF-8 classes: the digits of other scripts sit in both classes there.
bool is_numeric(char32_t c);
inline bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }
bool is_white_space(char32_t c);
// Without the white space at both ends.
std::string_view trim_white_space(std::string_view text);

}  // namespace engine::config
