/*
 * Converts between UUID text and sixteen bytes kept in text order. Uuid::parse picks the layout by
 * length, strips braces or the prefix, and passes the rest to parse_digits, which decodes it
 * through a table built at compile time. Malformed text yields an empty optional. to_string writes
 * one fixed layout that parse accepts, so a value survives the round trip.
 */
#include "engine/config/uuid.hpp"

#include <array>

namespace engine::config {

namespace {

// The value of each byte as a hexadecimal digit, or -1.
constexpr std::array<std::int8_t, 256> kHex = [] {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t) v = -1;
    for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'A' + 10);
    return t;
}();

// Reads 32 digits, with hyphens exactly after digit groups 8-4-4-4 when `hyphenated`.
std::optional<Uuid> parse_digits(std::string_view text, bool hyphenated) {
    // Must come first: it keeps the fixed hyphen indices and the loop's reads of text[i + 1] in
    // range.
    if (text.size() != (hyphenated ? 36u : 32u)) return std::nullopt;
    if (hyphenated && (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')) return std::nullopt;
    Uuid id;
    std::size_t i = 0;
    int bad = 0;
    for (std::size_t b = 0; b < id.bytes.size(); ++b) {
        // Here i counts text positions, hyphens included, so the second group starts at 9.
        if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) ++i;
        const int hi = kHex[static_cast<unsigned char>(text[i])];
        const int lo = kHex[static_cast<unsigned char>(text[i + 1])];
        // Errors accumulate and are tested once after the loop; a hyphen among the digits also
        // maps to -1.
        bad |= hi | lo;  // -1 sets the sign bit
        id.bytes[b] = static_cast<std::uint8_t>((static_cast<unsigned>(hi) << 4) | static_cast<unsigned>(lo));
        i += 2;
    }
    if (bad < 0) return std::nullopt;
    return id;
}

}  // namespace

std::optional<Uuid> Uuid::parse(std::string_view text) {
    constexpr std::string_view urn = "urn:uuid:";
    if (text.size() == 32) return parse_digits(text, false);
    if (text.size() == 36) return parse_digits(text, true);
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        return parse_digits(text.substr(1, 36), true);
    // The prefix is matched case-sensitively, and the total length must be 9 + 36 = 45.
    if (text.size() == urn.size() + 36 && text.substr(0, urn.size()) == urn)
        return parse_digits(text.substr(urn.size()), true);
    return std::nullopt;
}

std::string Uuid::to_string() const {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Here i counts bytes of two digits each, so byte 4 follows eight digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0xF]);
    }
    return out;
}

bool Uuid::is_nil() const {
    for (std::uint8_t b : bytes)
        if (b != 0) return false;
    return true;
}

}  // namespace engine::config
