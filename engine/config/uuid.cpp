#include "engine/config/uuid.hpp"

namespace engine::config {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads 32 digits, with hyphens exactly after digit groups 8-4-4-4 when `hyphenated`.
std::optional<Uuid> parse_digits(std::string_view text, bool hyphenated) {
    if (text.size() != (hyphenated ? 36u : 32u)) return std::nullopt;
    Uuid id;
    std::size_t digit = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
            if (text[i] != '-') return std::nullopt;
            continue;
        }
        int v = hex_value(text[i]);
        if (v < 0) return std::nullopt;
        id.bytes[digit / 2] = static_cast<std::uint8_t>(id.bytes[digit / 2] | (digit % 2 == 0 ? v << 4 : v));
        ++digit;
    }
    return id;
}

}  // namespace

std::optional<Uuid> Uuid::parse(std::string_view text) {
    constexpr std::string_view urn = "urn:uuid:";
    if (text.size() == 32) return parse_digits(text, false);
    if (text.size() == 36) return parse_digits(text, true);
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        return parse_digits(text.substr(1, 36), true);
    if (text.size() == urn.size() + 36 && text.substr(0, urn.size()) == urn)
        return parse_digits(text.substr(urn.size()), true);
    return std::nullopt;
}

std::string Uuid::to_string() const {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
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
