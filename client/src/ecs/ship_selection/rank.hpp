#pragma once
// Player rank: a number 0 to 10 from a user's kill and death totals, and its display name.

#include <cstdint>
#include <string_view>

namespace client::ecs::ship_selection {

// The rank of a user with `kills` kills and `deaths` deaths.
std::uint8_t player_rank(std::uint32_t kills, std::uint32_t deaths);

// "Cadet" ... "Flt.Admiral"; ranks above 10 are named as 10.
std::string_view rank_name(std::uint8_t rank);

}  // namespace client::ecs::ship_selection
