/*
 * Turns a ship class into its full name or its two-letter code.
 */
#include "model/ship.hpp"

#include <array>

namespace model::ship {

std::string_view to_string(ShipType type) { return engine::variant_name(type); }

std::string_view short_code(ShipType type) {
    // Kept in enumerator order: Cruiser is 3, giving "CS".
    static constexpr std::array<std::string_view, 6> codes{"SC", "DS", "AS", "CS", "BS", "SB"};
    return codes[static_cast<std::size_t>(type)];
}

}  // namespace model::ship
