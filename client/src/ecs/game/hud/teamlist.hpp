#pragma once
// The team list: the HUD's scoreboard of every known user, the own user first, then by team and
// id; 50 rows of 8 text cells made once per game screen and rewritten every frame.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "client/assets/mod.hpp"
#include "client/components.hpp"
#include "client/resources.hpp"
#include "client/ui/mod.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/input/input.hpp"
#include "model/combat.hpp"
#include "model/faction.hpp"
#include "model/model.hpp"
#include "model/ship.hpp"
#include "model/user.hpp"

namespace client::ecs::game::hud::teamlist {

inline constexpr std::size_t team_list_rows = 50;
inline constexpr std::size_t team_list_column_count = 8;
// Wheel pixels per line over the team list.
inline constexpr float team_list_line_pixels = 17.0F;

// On every entity of the table.
struct HudTeamList {};
// On the rows container, the node that scrolls.
struct TeamListScroll {};

struct CellKey {
    std::size_t row = 0;
    std::size_t column = 0;
    bool operator==(const CellKey&) const = default;
};
struct CellKeyHash {
    std::size_t operator()(const CellKey& k) const { return k.row * 131 + k.column; }
};
// The text entity of every cell.
struct TeamListGridMap {
    std::unordered_map<CellKey, engine::Entity, CellKeyHash> cells;
};

// The eight column tracks shared by the titles and the rows.
std::vector<engine::ui::GridTrack> team_list_columns();
// The root's least width: the fixed tracks and gaps plus room for the names.
float team_list_min_width();

// The letter of a team in the "Id" column.
std::string_view team_letter(model::faction::Faction faction);
// Kills with exactly two decimals.
std::string kills_text(float kills);

// What one row is sorted by.
struct RowKey {
    bool own = false;
    model::faction::Faction faction = model::faction::Faction::Unknown;
    std::uint32_t id = 0;
};
// Whether row a goes before row b: the own user first, then by faction, then by id.
bool team_list_row_order(const RowKey& a, const RowKey& b);

// The eight texts of one user's row.
struct UserTotals {
    std::uint32_t id = 0;
    model::faction::Faction faction = model::faction::Faction::Unknown;
    std::string_view name;
    std::uint32_t kills = 0, deaths = 0, wins = 0, losses = 0;
};
struct ShipRow {
    model::ship::ShipType ship = model::ship::ShipType::Scout;
    float kills = 0.0F;
    std::uint8_t armies = 0;
};
std::array<std::string, team_list_column_count> row_texts(const UserTotals& user, std::optional<ShipRow> ship);

using Cells = engine::Query<engine::Mut<engine::ui::Text>, engine::Mut<engine::ui::TextColor>,
                            engine::Mut<engine::ui::Node>, engine::With<HudTeamList>>;
using CellRow = Cells::Row;

// The cell's text, colour and node, or none (a missing key is logged).
std::optional<CellRow> team_list_cell(const TeamListGridMap& map, Cells& cells, std::size_t row, std::size_t column);

// Spawns the table under `parent` and records its cells.
void spawn_team_list(engine::ChildBuilder& parent, const assets::FontAssets& fonts, const ui::Theme& theme,
                     TeamListGridMap& map);

void update_team_list_content(
    engine::Query<engine::Entity, const model::user::Username, const model::faction::Faction,
                  const model::combat::TotalKillCount, const model::combat::TotalDeathCount,
                  const model::combat::TotalWinCount, const model::combat::TotalMatchLossCount,
                  const model::NetworkEntityId>
        users,
    engine::Query<engine::Entity, engine::With<components::OwnUserEntity>> own_users,
    engine::Query<const model::Link, const model::ship::ShipType, const model::combat::KillCount,
                  const model::Armies>
        ships,
    Cells cells, engine::Res<ui::Theme> theme, engine::Res<TeamListGridMap> map);
void scroll_team_list(engine::Res<engine::input::AccumulatedMouseScroll> scroll,
                      engine::Query<const engine::ui::Hovered, engine::Mut<engine::ui::ScrollPosition>,
                                    engine::With<TeamListScroll>>
                          lists);
void update_team_list_visibility(engine::Res<resources::VisibleHudElements> hud,
                                 engine::Query<engine::Mut<engine::render::Visibility>, engine::With<HudTeamList>> nodes);

}  // namespace client::ecs::game::hud::teamlist
