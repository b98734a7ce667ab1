#pragma once
// Ship classes, the own ship's scan ranges, orbiting and docking.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/ecs/entity.hpp"

#include "model/reflect.hpp"

namespace model::ship {

enum class ShipType : std::uint8_t { Scout, Destroyer, Assault, Cruiser, Battleship, Starbase };
ENGINE_REFLECT_ENUM(ShipType, Scout, Destroyer, Assault, Cruiser, Battleship, Starbase)

// The variant name: "Scout" ... "Starbase".
std::string_view to_string(ShipType type);
// The two-letter form of the team list: "SC", "DS", "AS", "CS", "BS", "SB".
std::string_view short_code(ShipType type);

// The own ship's scan range as sent by the server.
struct Scanner {
    std::uint16_t value = 0;
    bool operator==(const Scanner&) const = default;
};

// The own ship's cloak-scan range as sent by the server.
struct CloakScanner {
    std::uint16_t value = 0;
    bool operator==(const CloakScanner&) const = default;
};

// The planet entity that this ship orbits.
struct Orbit {
    engine::Entity planet;
    bool operator==(const Orbit&) const = default;
};

// The carrier this ship is docked at and its slot (0 ahead, 1 at 90°, 2 at 180°, 3 at 270°
// clockwise from the carrier's heading).
struct Docked {
    engine::Entity carrier;
    std::uint8_t slot = 0;
    bool operator==(const Docked&) const = default;
};

// On a carrier: the ships docked at it and, at the same index, each one's slot position
// (0 to 3). Both lists always have the same length.
struct DockingBay {
    std::vector<std::optional<engine::Entity>> slots;
    std::vector<std::uint8_t> positions;
    bool operator==(const DockingBay&) const = default;
};

}  // namespace model::ship

template <>
struct model::EnumInfo<model::ship::ShipType> {
    static constexpr std::string_view type_path = "model::ship::ShipType";
    static constexpr std::string_view doc = "";
    static constexpr std::array<std::string_view, 6> variant_docs{};
};
