// engine::config::Uuid: a 16-byte UUID value, read from its usual text forms, written in one.
//
//   std::optional<Uuid> id = Uuid::parse("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
//   id->to_string();   // "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"
// Accepted: 32 hexadecimal digits in either case, plain, hyphenated 8-4-4-4-12, the hyphenated
// form inside braces, or the hyphenated form after "urn:uuid:". Compared by value.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace engine::config {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};  // the nil UUID by default

    static std::optional<Uuid> parse(std::string_view text);
    // Lower-case hyphenated 8-4-4-4-12 form, 36 characters.
    std::string to_string() const;
    bool is_nil() const;

    auto operator<=>(const Uuid&) const = default;
};

}  // namespace engine::config

template <>
struct std::hash<engine::config::Uuid> {
    std::size_t operator()(const engine::config::Uuid& id) const noexcept {
        std::size_t h = 1469598103934665603ull;
        for (std::uint8_t b : id.bytes) h = (h ^ b) * 1099511628211ull;
        return h;
    }
};
