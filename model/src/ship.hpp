#pragma once
// Ship classes and the own ship's scan ranges.
#include <cstdint>
#include <string_view>

#include "model/enum_table.hpp"

namespace model::ship {

enum class ShipType : std::uint8_t { Scout, Destroyer, Assault, Cruiser, Battleship, Starbase };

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

}  // namespace model::ship

template <>
struct model::EnumTable<model::ship::ShipType> {
    static constexpr std::string_view type_path = "model::ship::ShipType";
    static constexpr std::string_view short_name = "ShipType";
    static constexpr std::string_view doc = "";
    static constexpr std::array<EnumVariant, 6> variants{{
        {"Scout", ""}, {"Destroyer", ""}, {"Assault", ""}, {"Cruiser", ""}, {"Battleship", ""}, {"Starbase", ""},
    }};
};
