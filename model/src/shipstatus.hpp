#pragma once
// The ship's 16-bit status flags as the server sends them.
#include <cstdint>

namespace model::shipstatus {

struct ShipStatusSet {
    static constexpr std::uint16_t REPAIRING = 0x0001;
    static constexpr std::uint16_t CLOAKED = 0x0002;
    static constexpr std::uint16_t SHIELD = 0x0004;
    static constexpr std::uint16_t SPATIAL_FORCE = 0x0010;
    static constexpr std::uint16_t DESTROYED = 0x0100;
    static constexpr std::uint16_t DOCKED = 0x0200;

    std::uint16_t bits = 0;

    constexpr bool contains(std::uint16_t flags) const { return (bits & flags) == flags; }
    // The repair indicator and the shield display are hidden on a destroyed ship.
    constexpr bool shows_repair() const { return contains(REPAIRING) && !contains(DESTROYED); }
    constexpr bool shows_shield() const { return contains(SHIELD) && !contains(DESTROYED); }
    constexpr bool shows_spatial_force() const { return contains(SPATIAL_FORCE) && !contains(DESTROYED); }
    bool operator==(const ShipStatusSet&) const = default;
};

}  // namespace model::shipstatus
