// engine::net::IpAddress and the resolver: IP literals, OS name resolution, address choice.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine::net {

struct IpAddress {
    enum class Family { V4, V6 } family = Family::V4;
    std::array<std::uint8_t, 16> bytes{};  // 4 bytes used for V4

    // Parses an IPv4 or IPv6 literal (no brackets, no port).
    static std::optional<IpAddress> parse(std::string_view text);
    static IpAddress unspecified(Family family);
    // Dotted quad for IPv4, RFC 5952 text for IPv6.
    std::string to_string() const;
    bool operator==(const IpAddress&) const = default;
};

// Resolves a host (literal or name) with its port: the literal itself, or the OS resolver's
// answers in order; an error is the resolver's text (gai_strerror).
std::variant<std::vector<IpAddress>, std::string> resolve_host(const std::string& host, std::uint16_t port);
// The first IPv4 address of the list, else its first address; nothing for an empty list.
std::optional<IpAddress> choose_address(const std::vector<IpAddress>& addresses);

}  // namespace engine::net
