#include "client/ecs/ship_selection/rank.hpp"

#include <algorithm>
#include <array>

namespace client::ecs::ship_selection {

namespace {

struct RankRow {
    std::uint8_t rank;
    std::uint32_t kills_above;
    float ratio_above;
};

// From the highest rank down; the first row whose two bounds are passed decides.
constexpr std::array<RankRow, 10> rows{{{10, 40000, 2.0F},
                                         {9, 30000, 1.8F},
                                         {8, 20000, 1.5F},
                                         {7, 15000, 1.3F},
                                         {6, 10000, 1.3F},
                                         {5, 5000, 1.2F},
                                         {4, 2000, 1.0F},
                                         {3, 1000, 1.0F},
                                         {2, 500, 0.9F},
                                         {1, 100, 0.8F}}};

constexpr std::array<std::string_view, 11> names{"Cadet",   "Ensign",      "Lt.JG",        "Lt.",
                                                 "Lt.Cmd",  "Cmdr.",       "Captain",      "Flt.Captain",
                                                 "Vice Admiral", "Admiral", "Flt.Admiral"};

}  // namespace

std::uint8_t player_rank(std::uint32_t kills, std::uint32_t deaths) {
    // No deaths: any kill is an infinite ratio, no kill a ratio that passes no bound.
    const float ratio = float(kills) / float(deaths);
    for (const RankRow& row : rows)
        if (kills > row.kills_above && ratio > row.ratio_above) return row.rank;
    return 0;
}

std::string_view rank_name(std::uint8_t rank) { return names[std::min<std::size_t>(rank, 10)]; }

}  // namespace client::ecs::ship_selection
