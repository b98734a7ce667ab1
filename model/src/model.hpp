#pragma once
// Components of the model's root module: network ids, lifetimes, the pilot link and armies.
#include <compare>
#include <cstdint>

#include "engine/ecs/entity.hpp"
#include "engine/time/duration.hpp"

namespace model {

// The game server's id of a user, ship, torpedo, phaser, beam or planet.
struct NetworkEntityId {
    std::uint32_t value = 0;
    auto operator<=>(const NetworkEntityId&) const = default;
};

// Time left before the entity and its children are despawned.
struct RemainingLifetime {
    engine::Duration value;

    // A packet's lifetime in milliseconds.
    static constexpr RemainingLifetime from_millis(std::uint64_t millis) {
        return {engine::Duration::from_millis(millis)};
    }
    auto operator<=>(const RemainingLifetime&) const = default;
};

// On ships: the user entity of the ship's pilot.
struct Link {
    engine::Entity user;
    bool operator==(const Link&) const = default;
};

// Armies on a planet or carried by a ship.
struct Armies {
    std::uint8_t value = 0;
    bool operator==(const Armies&) const = default;
};

}  // namespace model
