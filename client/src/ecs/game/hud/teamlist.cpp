/*
 * Lays out a scoreboard as a fixed grid of text cells and refills those cells from the user and
 * ship components. spawn_team_list records each cell's entity in TeamListGridMap by row and
 * column, and update_team_list_content later reaches the cells only through that map, so spawning
 * must come first. An update sorts the users, joins the first rows with their ships, formats them
 * with row_texts and hides the rows left over. Scrolling and visibility are separate systems that
 * touch only the scroll offset and the tagged nodes.
 */
#include "client/ecs/game/hud/teamlist.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "client/ecs/game/cursor.hpp"
#include "client/ecs/ship_selection/mod.hpp"
#include "engine/log/log.hpp"

namespace client::ecs::game::hud::teamlist {

namespace {

using engine::ui::GridTrack;
using engine::ui::Val;
using model::faction::Faction;

constexpr std::string_view log_target = "client::ecs::game::hud::teamlist";
// The order here is the column order everywhere: row_texts, fixed_tracks and the literal column
// numbers 0 and 3 in this file must change along with it.
constexpr std::array<std::string_view, team_list_column_count> titles{"Id",     "Ship",   "Rank", "Name",
                                                                       "Kills", "Armies", "K/L",  "W/L"};
// Widths in pixels. The 0 in column 3 stands for the flexible Name column: team_list_columns gives
// it a different kind of track, and in team_list_min_width it adds nothing to the sum.
constexpr std::array<float, team_list_column_count> fixed_tracks{52, 44, 100, 0, 56, 62, 90, 60};
constexpr float column_gap = 10.0F;
// Room the Name column keeps however narrow 40 % of the window is.
constexpr float name_room = 120.0F;

// Unknown, and a value outside the enumeration, both end at the unknown colour after the switch.
ui::Color faction_color(const ui::Theme& theme, Faction faction) {
    switch (faction) {
        case Faction::Team1: return ui::color(theme.team1_color);
        case Faction::Team2: return ui::color(theme.team2_color);
        case Faction::Team3: return ui::color(theme.team3_color);
        case Faction::Team4: return ui::color(theme.team4_color);
        case Faction::Neutral: return ui::color(theme.neutral_color);
        case Faction::Unknown: break;
    }
    return ui::color(theme.unknown_color);
}

// The header and the rows are two separate grids. Their columns line up only because both take the
// same tracks, the same gap and the full width of the root from here.
engine::ui::Node grid_node() {
    engine::ui::Node node;
    node.display = engine::ui::Display::Grid;
    node.grid_template_columns = team_list_columns();
    node.width = Val::percent(100);
    node.column_gap = Val::px(column_gap);
    return node;
}

// Compares through the read-only view and takes mutable access only on a difference, so refilling
// an unchanged table writes to no cell.
template <class T>
void set_if_different(engine::Mut<T>& value, const T& wanted) {
    if (!(*value == wanted)) value.get_mut() = wanted;
}

void set_display(engine::Mut<engine::ui::Node>& node, engine::ui::Display display) {
    if (node->display != display) node.get_mut().display = display;
}

}  // namespace

std::vector<GridTrack> team_list_columns() {
    std::vector<GridTrack> tracks;
    for (std::size_t c = 0; c < team_list_column_count; ++c) {
        // The lower bound of 0 keeps a long name from widening the track. With a content-based
        // minimum the rows grid could give Name more room than the header grid does, and the
        // titles would no longer stand over their columns.
        if (c == 3) tracks.push_back(GridTrack::minmax(GridTrack::px_bound(0), GridTrack::fr_bound(1)));
        else tracks.push_back(GridTrack::px(fixed_tracks[c]));
    }
    return tracks;
}

float team_list_min_width() {
    // Eight columns have seven gaps: 120 for the name, 70 for the gaps and 464 for the fixed
    // tracks make 654 pixels.
    float width = name_room + column_gap * float(team_list_column_count - 1);
    for (float track : fixed_tracks) width += track;
    return width;
}

std::string_view team_letter(Faction faction) {
    switch (faction) {
        case Faction::Team1: return "H";
        case Faction::Team2: return "G";
        case Faction::Team3: return "T";
        case Faction::Team4: return "W";
        case Faction::Neutral: return "N";
        case Faction::Unknown: break;
    }
    return "?";
}

std::string kills_text(float kills) { return fmt::format("{:.2f}", kills); }

// A strict ordering, as the sort requires: two equal keys give false both ways. Factions compare
// by their enumerator value. The own user with id 9 goes before a Team1 user with id 2, whatever
// the own faction is.
bool team_list_row_order(const RowKey& a, const RowKey& b) {
    if (a.own != b.own) return a.own;
    if (a.faction != b.faction) return a.faction < b.faction;
    return a.id < b.id;
}

// Kills and Armies come from the current ship, while the rank, K/L and W/L come from the user's
// totals. A Team1 user with id 7, 12 total kills, 5 deaths and no ship gets "H7", "-" for the
// ship, "0.00" kills, "0" armies and "12/5".
std::array<std::string, team_list_column_count> row_texts(const UserTotals& user, std::optional<ShipRow> ship) {
    const auto rank = ship_selection::player_rank(user.kills, user.deaths);
    return {fmt::format("{}{}", team_letter(user.faction), user.id),
            ship ? std::string(model::ship::short_code(ship->ship)) : std::string("-"),
            std::string(ship_selection::rank_name(rank)),
            std::string(user.name),
            ship ? kills_text(ship->kills) : std::string("0.00"),
            ship ? fmt::format("{}", ship->armies) : std::string("0"),
            fmt::format("{}/{}", user.kills, user.deaths),
            fmt::format("{}/{}", user.wins, user.losses)};
}

std::optional<CellRow> team_list_cell(const TeamListGridMap& map, Cells& cells, std::size_t row, std::size_t column) {
    auto it = map.cells.find(CellKey{row, column});
    // Only a missing key is logged; for a known entity the query's answer is passed on as it is.
    // The update looks up all 400 cells on each run, so an unfilled map logs a warning for each of
    // them.
    if (it == map.cells.end()) {
        engine::log::warn(log_target, "no team list text entity id for row {} column {} found", row, column);
        return std::nullopt;
    }
    return cells.get(it->second);
}

void spawn_team_list(engine::ChildBuilder& parent, const assets::FontAssets& fonts, const ui::Theme& theme,
                     TeamListGridMap& map) {
    const ui::Color neutral = ui::color(theme.neutral_color);
    const ui::LabelStyle title_style{ui::text_font(fonts.orbitron, 14.0F), ui::TextColor{neutral},
                                     ui::TextLayout{engine::text::Justify::Left, ui::LineBreak::NoWrap}};
    const ui::LabelStyle cell_style{ui::text_font(fonts.orbitron, 12.0F), ui::TextColor{neutral},
                                    ui::TextLayout{engine::text::Justify::Left, ui::LineBreak::NoWrap}};

    engine::ui::Node root;
    root.position_type = engine::ui::PositionType::Absolute;
    root.left = Val::px(0);
    root.bottom = Val::px(10);
    root.width = Val::percent(40);
    // On a 1280 pixel wide window 40 % is only 512 pixels, so this minimum of 654 takes over; from
    // about 1635 pixels on the percentage decides.
    root.min_width = Val::px(team_list_min_width());
    root.height = Val::px(292);
    root.flex_direction = engine::ui::FlexDirection::Column;

    engine::ui::Node header = grid_node();
    header.flex_grow = 0.0F;

    engine::ui::Node rows = grid_node();
    // A minimum of 0 lets this node become smaller than its 50 rows. Together with the zero basis
    // and the growth of 1 it takes just the height the header leaves within the root, and the
    // surplus scrolls instead of stretching the table.
    rows.min_height = Val::px(0);
    rows.flex_grow = 1.0F;
    rows.flex_shrink = 1.0F;
    rows.flex_basis = Val::px(0);
    rows.overflow = engine::ui::Overflow::scroll_y();
    rows.row_gap = Val::px(0);

    parent
        .spawn(root, engine::Name{"Team list"}, HudTeamList{}, engine::render::Visibility::Inherited,
               HudClickable{},
               ui::BackgroundColor{ui::color(theme.text_box_background_color)}, ui::ui_layers())
        .with_children([&](engine::ChildBuilder& table) {
            table
                .spawn(header, engine::Name{"Team list header"}, HudTeamList{}, engine::render::Visibility::Inherited,
                       ui::ui_layers())
                .with_children([&](engine::ChildBuilder& b) {
                    for (std::string_view title : titles)
                        b.spawn(ui::label(std::string(title), title_style), engine::ui::Node{}, HudTeamList{},
                                engine::render::Visibility::Inherited);
                });
            // scroll_team_list needs all three of TeamListScroll, ScrollPosition and Hovered on
            // this node; without one of them the wheel has no effect on the list.
            table
                .spawn(rows, engine::Name{"Team list rows"}, HudTeamList{}, engine::render::Visibility::Inherited,
                       TeamListScroll{},
                       engine::ui::ScrollPosition{}, engine::ui::Hovered{}, ui::ui_layers())
                .with_children([&](engine::ChildBuilder& b) {
                    // The grid places its children in spawn order, so the columns must be the
                    // inner loop for a cell to appear at the row and column it is recorded under.
                    // Assigning through the key also replaces entities left in the map by an
                    // earlier table.
                    for (std::size_t row = 0; row < team_list_rows; ++row)
                        for (std::size_t column = 0; column < team_list_column_count; ++column)
                            map.cells[CellKey{row, column}] =
                                b.spawn(ui::label("", cell_style), engine::ui::Node{}, HudTeamList{},
                                        engine::render::Visibility::Inherited);
                });
        });
}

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
    Cells cells, engine::Res<ui::Theme> theme, engine::Res<TeamListGridMap> map) {
    struct Entry {
        RowKey key;
        UserTotals totals;
        engine::Entity entity;
    };
    std::vector<Entry> entries;
    entries.reserve(users.size());
    // A user appears only once it has every component of this query. The name in UserTotals is a
    // view, so the entries must not be kept beyond this run.
    for (auto [entity, name, faction, kills, deaths, wins, losses, id] : users) {
        entries.push_back({RowKey{own_users.contains(entity), faction, id.value},
                           UserTotals{id.value, faction, name.value, kills.value, deaths.value, wins.value,
                                      losses.value},
                           entity});
    }
    // Sorting comes before the cut to 50 rows, so the own user, being first, is never cut off.
    // With 63 users the last 13 in this order are left out.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return team_list_row_order(a.key, b.key); });
    const std::size_t shown = std::min(entries.size(), team_list_rows);

    // The first ship linked to each shown user, in the ship query's order.
    std::vector<std::optional<ShipRow>> user_ships(shown);
    // Ships of users beyond the cut match no entry and are passed over.
    for (auto [link, type, kills, armies] : ships) {
        for (std::size_t i = 0; i < shown; ++i) {
            if (entries[i].entity == link.user && !user_ships[i]) user_ships[i] = ShipRow{type, kills.value, armies.value};
        }
    }

    const ui::Color white{1, 1, 1, 1};
    for (std::size_t i = 0; i < shown; ++i) {
        const auto texts = row_texts(entries[i].totals, user_ships[i]);
        const ui::Color row_color = faction_color(*theme, entries[i].totals.faction);
        for (std::size_t column = 0; column < team_list_column_count; ++column) {
            auto cell = team_list_cell(*map, cells, i, column);
            // A cell that can't be reached is skipped alone; the rest of the row is still written.
            if (!cell) continue;
            auto& [text, color, node] = *cell;
            set_if_different(text, engine::ui::Text{texts[column]});
            // The own user's Id and Name are white, and the other six columns keep the team colour
            // like any other row.
            const bool own_highlight = entries[i].key.own && (column == 0 || column == 3);
            set_if_different(color, ui::TextColor{own_highlight ? white : row_color});
            // Brings back a row that an earlier run hid because there were fewer users.
            set_display(node, engine::ui::Display::Flex);
        }
    }
    const ui::Color neutral = ui::color(theme->neutral_color);
    for (std::size_t i = shown; i < team_list_rows; ++i) {
        for (std::size_t column = 0; column < team_list_column_count; ++column) {
            auto cell = team_list_cell(*map, cells, i, column);
            if (!cell) continue;
            auto& [text, color, node] = *cell;
            if (!text->value.empty()) text.get_mut().value.clear();
            set_if_different(color, ui::TextColor{neutral});
            // With None the cell takes no part in the layout, so empty rows add no height to
            // scroll through. The hidden rows all come after the used ones, so no used cell moves.
            set_display(node, engine::ui::Display::None);
        }
    }
}

void scroll_team_list(engine::Res<engine::input::AccumulatedMouseScroll> scroll,
                      engine::Query<const engine::ui::Hovered, engine::Mut<engine::ui::ScrollPosition>,
                                    engine::With<TeamListScroll>>
                          lists) {
    float dy = scroll->delta.y;
    if (dy == 0.0F) return;
    // Wheel steps given in lines become pixels here; pixel deltas are used as they come. One line
    // up is 17 pixels: an offset of 40 becomes 23, and an offset of 10 stops at 0.
    if (scroll->unit == engine::input::MouseScrollUnit::Line) dy *= team_list_line_pixels;
    for (auto [hovered, position] : lists) {
        if (!hovered.value) continue;
        const float offset = std::max(position->y - dy, 0.0F);
        if (offset != position->y) position.get_mut().y = offset;
    }
}

void update_team_list_visibility(engine::Res<resources::VisibleHudElements> hud,
                                 engine::Query<engine::Mut<engine::render::Visibility>, engine::With<HudTeamList>> nodes) {
    // The value goes to each tagged node, down to the single cells, and replaces the Inherited
    // they were spawned with.
    const auto wanted = hud->teamlist ? engine::render::Visibility::Visible : engine::render::Visibility::Hidden;
    for (auto [visibility] : nodes) visibility.set_if_neq(wanted);
}

}  // namespace client::ecs::game::hud::teamlist
