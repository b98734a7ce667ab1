#pragma once
// Components of the model's root module: network ids, lifetimes and armies.
#include <compare>
#include <cstdint>

namespace model {

// The game server's id of a user, ship, torpedo, phaser, beam or planet.
struct NetworkEntityId {
    std::uint32_t value = 0;
    auto operator<=>(const NetworkEntityId&) const = default;
};

// Time left before the entity and its children are despawned.
struct RemainingLifetime {
    std::uint64_t secs = 0;
    std::uint32_t nanos = 0;  // below 1,000,000,000

    static constexpr RemainingLifetime from_millis(std::uint64_t millis) {
        return {millis / 1000, static_cast<std::uint32_t>(millis % 1000) * 1'000'000u};
    }
    auto operator<=>(const RemainingLifetime&) const = default;
};

// Armies on a planet or carried by a ship.
struct Armies {
    std::uint8_t value = 0;
    bool operator==(const Armies&) const = default;
};

}  // namespace model
