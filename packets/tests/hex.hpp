/*
 * Converts between bytes and hex text, where `hex` skips non-digits but `to_hex` emits uppercase
 * pairs with single spaces, so expected strings must use that layout.
 */
#pragma once
// Hex text <-> bytes for the encoding tests: "06 02 61" <-> {0x06, 0x02, 0x61}.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

inline std::vector<std::uint8_t> hex(std::string_view text) {
    std::vector<std::uint8_t> out;
    int nibbles = 0;
    std::uint8_t current = 0;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else continue;
        // The high digit comes first: "1E" gives 1, then 1 * 16 + 14 = 30.
        current = static_cast<std::uint8_t>(current << 4 | v);
        if (++nibbles == 2) {
            out.push_back(current);
            nibbles = 0;
            current = 0;
        }
    }
    // An unpaired last digit is dropped.
    return out;
}

inline std::string to_hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    char buffer[4];
    for (auto b : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02X", b);
        if (!out.empty()) out += ' ';
        out += buffer;
    }
    return out;
}
