/*
 * Gives a faction's variant name through the engine's table and its display name through a local
 * array.
 */
#include "model/faction.hpp"

#include <array>

namespace model::faction {

std::string_view to_string(Faction faction) { return engine::variant_name(faction); }

std::string_view team_name(Faction faction) {
    // Indexed by enumerator value: Team2 is 1, giving "Gliesenians".
    static constexpr std::array<std::string_view, 6> names{"Humans",   "Gliesenians", "Trappists",
                                                           "Waspians", "Neutral",     "Unknown"};
    return names[static_cast<std::size_t>(faction)];
}

}  // namespace model::faction
