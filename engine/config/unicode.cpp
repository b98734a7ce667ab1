/*
 * Walks UTF-8 text one code point at a time and classifies the code points it finds. Counting,
 * popping, the single-character check and trimming all step through decode, so they agree on where
 * each character starts, even in malformed text. ASCII letters and digits are settled by direct
 * comparison; other code points go to a C library locale created on first use and then kept.
 */
#include "engine/config/unicode.hpp"

#include <locale.h>
#include <wctype.h>

namespace engine::config {

namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes the code point at `i`, moving `i` past it; a stray byte reads as itself.
char32_t decode(std::string_view text, std::size_t& i) {
    auto b0 = static_cast<unsigned char>(text[i]);
    // The lead byte gives the number of continuation bytes: for C3 A9, extra is 1, c starts as 3
    // and becomes 3 << 6 | 0x29 = 0xE9.
    int extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : 0;
    char32_t c = extra == 3 ? (b0 & 0x07u) : extra == 2 ? (b0 & 0x0Fu) : extra == 1 ? (b0 & 0x1Fu) : b0;
    std::size_t j = i + 1;
    for (int k = 0; k < extra; ++k, ++j) {
        if (j >= text.size() || !is_continuation(static_cast<unsigned char>(text[j]))) {
            // A truncated or broken sequence consumes just its lead byte, so callers' loops still
            // advance.
            ++i;
            return b0;
        }
        c = (c << 6) | (static_cast<unsigned char>(text[j]) & 0x3Fu);
    }
    i = j;
    return c;
}

// The UTF-8 character classes of the C library, independent of the process locale.
locale_t utf8_locale() {
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (!l) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
        // May be null when neither name is available; callers then answer false for non-ASCII
        // characters.
        return l;
    }();
    return loc;
}

}  // namespace

std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++n) decode(text, i);
    return n;
}

bool pop_last_char(std::string& text) {
    if (text.empty()) return false;
    std::size_t start = 0, last = 0;
    // Scans from the front so the cut falls exactly where char_count sees the last character
    // begin.
    while (start < text.size()) {
        last = start;
        decode(text, start);
    }
    text.erase(last);
    return true;
}

std::optional<char32_t> single_char(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::size_t i = 0;
    char32_t c = decode(text, i);
    if (i != text.size()) return std::nullopt;
    return c;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool is_alphabetic(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    locale_t loc = utf8_locale();
    return loc && iswalpha_l(static_cast<wint_t>(c), loc);
}

bool is_numeric(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    locale_t loc = utf8_locale();
    return loc && iswalnum_l(static_cast<wint_t>(c), loc);
}

bool is_white_space(char32_t c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    // Find the first and last non-space code points.
    std::size_t i = 0, first = text.size(), end = 0;
    while (i < text.size()) {
        std::size_t start = i;
        char32_t c = decode(text, i);
        if (!is_white_space(c)) {
            if (first == text.size()) first = start;
            // Ends after the latest non-space, so inner spaces survive: "  a b " gives first 2 and
            // end 5.
            end = i;
        }
    }
    if (first == text.size()) return {};
    return text.substr(first, end - first);
}

}  // namespace engine::config
