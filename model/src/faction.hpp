#pragma once
// The teams of users, ships, torpedoes and planets.
#include <cstdint>
#include <string_view>

#include "model/reflect.hpp"

namespace model::faction {

/// ECS component for entities that have a faction.
///
/// Inner type is the faction.
enum class Faction : std::uint8_t { Team1, Team2, Team3, Team4, Neutral, Unknown };
ENGINE_REFLECT_ENUM(Faction, Team1, Team2, Team3, Team4, Neutral, Unknown)

// The variant name: "Team1" ... "Unknown".
std::string_view to_string(Faction faction);
// The team name shown to the player: "Humans", "Gliesenians", "Trappists", "Waspians", ...
std::string_view team_name(Faction faction);

}  // namespace model::faction

template <>
struct model::EnumInfo<model::faction::Faction> {
    static constexpr std::string_view type_path = "model::faction::Faction";
    static constexpr std::string_view doc =
        "ECS component for entities that have a faction.\n\nInner type is the faction.";
    static constexpr std::array<std::string_view, 6> variant_docs{};
};
