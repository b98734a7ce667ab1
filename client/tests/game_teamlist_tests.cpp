// The team list's rows, order, texts, colours, scrolling and visibility, the refit panel, and
// clicks on the HUD's panels, which reach the panels and never the game.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "client/ecs/game/hud/mod.hpp"
#include "client/ecs/ship_selection/rank.hpp"
#include "game_control_fixture.hpp"
#include "game_packet_text.hpp"

namespace client::ecs::game::hud::teamlist {
namespace {

// "u7" for 7, appended: GCC 12 at -O3 falsely warns (-Wrestrict) about `"u" + std::to_string(id)`.
std::string user_name(std::uint32_t id) {
    std::string name = "u";
    name += std::to_string(id);
    return name;
}

using engine::input::KeyCode;
using engine::input::MouseButton;
using model::faction::Faction;
using model::ship::ShipType;
using testing::GameScreen;
using testing::all_with;
using testing::packet_texts;
using Texts = std::vector<std::string>;

// Filled by position, so the order of the fields matters: {12, Team1, "Ann Pilot", 101, 126, 3, 1}
// means 101 kills, 126 deaths, 3 wins and 1 loss. Tests that look only at order or visibility
// leave the four counts at zero.
struct User {
    std::uint32_t id;
    Faction faction;
    std::string name;
    std::uint32_t kills = 0, deaths = 0, wins = 0, losses = 0;
};

// Despawns the fixture's own user first, so that only the users a test adds take up rows and row
// numbers can be stated exactly.
struct ListScreen : GameScreen {
    ListScreen() : GameScreen(true) { world().despawn(user); }

    // The entity returned is what fly links a ship to, or what a test despawns to make the user
    // leave. With own set, the user also gets the marker that puts it in row 0.
    engine::Entity add(const User& u, bool own = false) {
        const engine::Entity e =
            world().spawn(model::user::Username{u.name}, u.faction, model::combat::TotalKillCount{u.kills},
                          model::combat::TotalDeathCount{u.deaths}, model::combat::TotalWinCount{u.wins},
                          model::combat::TotalMatchLossCount{u.losses}, model::NetworkEntityId{u.id});
        if (own) world().insert(e, components::OwnUserEntity{});
        return e;
    }
    // A ship is an entity of its own that points at its user through Link, so calling this twice
    // for one user gives that user two ships.
    void fly(engine::Entity user_entity, ShipType type, float kills, std::uint8_t armies) {
        world().spawn(model::Link{user_entity}, type, model::combat::KillCount{kills}, model::Armies{armies});
    }
    const TeamListGridMap& map() { return world().resource<TeamListGridMap>(); }
    // Looks the cell up with at, which needs the key to be present: a test that erases a cell from
    // the map must not read that cell through this or through text, row, shown or color.
    engine::Entity cell(std::size_t row, std::size_t column) { return map().cells.at(CellKey{row, column}); }
    std::string text(std::size_t row, std::size_t column) {
        return world().get<engine::ui::Text>(cell(row, column))->value;
    }
    Texts row(std::size_t r) {
        Texts out;
        for (std::size_t c = 0; c < team_list_column_count; ++c) out.push_back(text(r, c));
        return out;
    }
    // Judges a row by the display of its first cell. This is separate from Visibility, which the
    // flag for the whole table switches.
    bool shown(std::size_t r) {
        return world().get<engine::ui::Node>(cell(r, 0))->display != engine::ui::Display::None;
    }
    ui::Color color(std::size_t r, std::size_t c) { return world().get<engine::ui::TextColor>(cell(r, c))->color; }
};

TEST(PlayerRank, KillsAndRatioGiveTheRank) {
    struct Case {
        std::uint32_t kills, deaths;
        std::string name;
    };
    // The pairs sit on both sides of the limits. 100 kills stay Cadet and 101 give Ensign, even
    // with no deaths to divide by. Too low a ratio costs rank despite the kills: 1001/1000 is Lt.,
    // but 1001/1112, about 0.90, is only Lt.JG, and 50000/31250, which is 1.6, ends at Vice
    // Admiral although 40001/10000 reaches Flt.Admiral.
    const Case cases[] = {
        {0, 0, "Cadet"},         {101, 126, "Ensign"},     {100, 0, "Cadet"},      {101, 0, "Ensign"},
        {501, 500, "Lt.JG"},     {501, 600, "Ensign"},      {1001, 1000, "Lt."}, {1001, 1112, "Lt.JG"},  {1001, 900, "Lt."},
        {2001, 1000, "Lt.Cmd"},  {5001, 4000, "Cmdr."},    {10001, 5000, "Captain"}, {15001, 5000, "Flt.Captain"},
        {20001, 10000, "Vice Admiral"}, {30001, 10000, "Admiral"}, {40001, 20001, "Admiral"},
        {40001, 10000, "Flt.Admiral"},  {50000, 31250, "Vice Admiral"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ship_selection::rank_name(ship_selection::player_rank(c.kills, c.deaths)), c.name)
            << c.kills << "/" << c.deaths;
}

// Users are added in mixed order, so the rows can come out right only through sorting.
TEST(TeamList, OwnUserFirstThenByTeamAndId) {
    ListScreen screen;
    screen.add({12, Faction::Team1, "twelve"});
    screen.add({3, Faction::Team2, "three"});
    screen.add({5, Faction::Team2, "me"}, true);
    screen.add({9, Faction::Neutral, "pirate"});
    screen.add({7, Faction::Team1, "seven"});
    screen.add({1, Faction::Unknown, "who"});
    screen.add({4, Faction::Team4, "wasp"});
    screen.add({2, Faction::Team3, "trap"});
    screen.app.update();
    // The own user G5 leads although Team1 sorts before Team2. The rest follow as Team1, Team2,
    // Team3, Team4, Neutral and Unknown. Within a team the id counts as a number: H7 stands before
    // H12, which a comparison of the texts would turn round.
    const Texts ids{"G5", "H7", "H12", "G3", "T2", "W4", "N9", "?1"};
    for (std::size_t r = 0; r < ids.size(); ++r) EXPECT_EQ(screen.text(r, 0), ids[r]) << r;
    // Eight users fill rows 0 to 7, so row 8 is the first unused one.
    EXPECT_FALSE(screen.shown(8));

    const auto theme = testing::test_theme();
    // In the own user's row, columns 0 and 3, the id and the name, are white, while the columns
    // between and after them keep the team colour.
    const ui::Color white{1, 1, 1, 1};
    EXPECT_EQ(screen.color(0, 0), white);
    EXPECT_EQ(screen.color(0, 3), white);
    EXPECT_EQ(screen.color(0, 1), ui::color(theme.team2_color));
    EXPECT_EQ(screen.color(0, 4), ui::color(theme.team2_color));
    EXPECT_EQ(screen.color(1, 0), ui::color(theme.team1_color));
    EXPECT_EQ(screen.color(3, 3), ui::color(theme.team2_color)) << "another user of the own team";
    EXPECT_EQ(screen.color(4, 2), ui::color(theme.team3_color));
    EXPECT_EQ(screen.color(5, 7), ui::color(theme.team4_color));
    EXPECT_EQ(screen.color(6, 0), ui::color(theme.neutral_color));
    EXPECT_EQ(screen.color(7, 6), ui::color(theme.unknown_color));
}

TEST(TeamList, RowTextsWithAndWithoutAShip) {
    ListScreen screen;
    // 101 kills with 126 deaths are a ratio of about 0.80, enough for Ensign in the rank column.
    const engine::Entity pilot = screen.add({12, Faction::Team1, "Ann Pilot", 101, 126, 3, 1});
    screen.add({20, Faction::Team1, "walker", 0, 0, 0, 0});
    const engine::Entity gunner = screen.add({30, Faction::Team3, "gunner", 12, 7, 0, 2});
    screen.fly(pilot, ShipType::Cruiser, 2.5F, 3);
    screen.fly(gunner, ShipType::Starbase, 0.0F, 0);
    screen.fly(gunner, ShipType::Scout, 9.0F, 9);  // a second ship: the first one counts
    screen.app.update();
    // The kills of the current ship, 2.5, and the career totals, 101/126, come from different
    // entities: the first from the linked ship, the second from the user.
    EXPECT_EQ(screen.row(0), (Texts{"H12", "CS", "Ensign", "Ann Pilot", "2.50", "3", "101/126", "3/1"}));
    // Without a ship the row is still complete: a dash for the class and zeros for kills and
    // armies, not empty texts.
    EXPECT_EQ(screen.row(1), (Texts{"H20", "-", "Cadet", "walker", "0.00", "0", "0/0", "0/0"}));
    EXPECT_EQ(screen.row(2), (Texts{"T30", "SB", "Cadet", "gunner", "0.00", "0", "12/7", "0/2"}));
}

TEST(TeamList, ShipCodesAndKillsTexts) {
    struct Case {
        ShipType type;
        float kills;
        std::string code, kills_text;
    };
    // Kills are written with two decimals. 0.125 is exactly representable in binary, so it lies
    // right between 0.12 and 0.13 and goes to the even digit, 0.12.
    const Case cases[] = {{ShipType::Scout, 0.0F, "SC", "0.00"},       {ShipType::Destroyer, 0.5F, "DS", "0.50"},
                          {ShipType::Assault, 3.0F, "AS", "3.00"},     {ShipType::Cruiser, 12.25F, "CS", "12.25"},
                          {ShipType::Battleship, 1234.0F, "BS", "1234.00"}, {ShipType::Starbase, 0.125F, "SB", "0.12"}};
    for (const auto& c : cases) {
        // A new screen for each case keeps the user under test in row 0.
        ListScreen screen;
        screen.fly(screen.add({1, Faction::Team1, "x"}), c.type, c.kills, 0);
        screen.app.update();
        EXPECT_EQ(screen.text(0, 1), c.code);
        EXPECT_EQ(screen.text(0, 4), c.kills_text);
    }
}

TEST(TeamList, UnusedRowsAreHiddenAndEmptyUntilAUserArrives) {
    ListScreen screen;
    for (std::uint32_t id = 1; id <= 3; ++id) screen.add({id, Faction::Team1, user_name(id)});
    screen.app.update();
    for (std::size_t r = 0; r < 3; ++r) EXPECT_TRUE(screen.shown(r));
    // Unused rows exist from the start and are only hidden. Their name text is empty and its
    // colour neutral, so nothing of an earlier user can remain in them.
    for (std::size_t r = 3; r < team_list_rows; ++r) {
        EXPECT_FALSE(screen.shown(r)) << r;
        EXPECT_EQ(screen.text(r, 3), "") << r;
        EXPECT_EQ(screen.color(r, 3), ui::color(testing::test_theme().neutral_color));
    }
    const engine::Entity fourth = screen.add({4, Faction::Team2, "late"});
    screen.app.update();
    EXPECT_TRUE(screen.shown(3));
    EXPECT_EQ(screen.text(3, 3), "late");
    // When the user goes, its row is cleared and hidden again in the next update, which shows that
    // the rows are refilled from the current users and not just added to.
    screen.world().despawn(fourth);
    screen.app.update();
    EXPECT_FALSE(screen.shown(3));
    EXPECT_EQ(screen.text(3, 0), "");
}

// The table has 50 rows for any number of users. As all 51 are in one team, order is by id and the
// one left out is 51.
TEST(TeamList, FiftyOneUsersShowTheFirstFifty) {
    ListScreen screen;
    for (std::uint32_t id = 1; id <= 51; ++id) screen.add({id, Faction::Team1, user_name(id)});
    screen.app.update();
    EXPECT_EQ(screen.text(0, 0), "H1");
    EXPECT_EQ(screen.text(49, 0), "H50");
    for (std::size_t r = 0; r < team_list_rows; ++r) EXPECT_TRUE(screen.shown(r)) << r;
    // The name column is searched in every row, so the last user can't have replaced another one
    // in the middle either.
    for (std::size_t r = 0; r < team_list_rows; ++r) EXPECT_NE(screen.text(r, 3), "u51");
}

TEST(TeamList, AMissingCellIsLoggedAndTheOthersWritten) {
    ListScreen screen;
    screen.add({1, Faction::Team1, "one"});
    // Takes out only the map entry for row 0, column 3; the text entity itself is left alone.
    screen.world().resource_mut<TeamListGridMap>().cells.erase(CellKey{0, 3});
    // The capture has to exist before the update, since the message is logged while the row is
    // written.
    engine::log::Capture capture;
    screen.app.update();
    EXPECT_TRUE(capture.contains("no team list text entity id for row 0 column 3 found"));
    EXPECT_EQ(screen.text(0, 0), "H1");
}

TEST(TeamList, TheWheelScrollsTheHoveredRowsOnly) {
    struct Case {
        engine::input::MouseScrollUnit unit;
        float dy;
        float before;
        bool hovered;
        float after;
    };
    using engine::input::MouseScrollUnit;
    // One line counts as 17 pixels and a negative delta scrolls down: -3 lines from 0 give 51, and
    // 1 line from 40 gives 23. 3 lines from 20 would give -31 and stop at 0. Pixel deltas are
    // taken as they are, so -25 from 5 gives 30. Without hover the position stays put.
    const Case cases[] = {
        {MouseScrollUnit::Line, -3, 0, true, 51},  {MouseScrollUnit::Line, 3, 20, true, 0},
        {MouseScrollUnit::Line, 1, 40, true, 23},  {MouseScrollUnit::Pixel, -25, 5, true, 30},
        {MouseScrollUnit::Line, -3, 0, false, 0},
    };
    for (const auto& c : cases) {
        // Without picking, which would keep the hovered flag itself.
        auto app = engine::testing::headless_app();
        app.insert_resource(engine::input::AccumulatedMouseScroll{c.unit, {0.0F, c.dy}});
        const engine::Entity rows = app.world().spawn(TeamListScroll{}, engine::ui::Hovered{c.hovered},
                                                      engine::ui::ScrollPosition{0, c.before});
        app.add_systems(engine::Update, scroll_team_list);
        app.update();
        EXPECT_FLOAT_EQ(app.world().get<engine::ui::ScrollPosition>(rows)->y, c.after) << c.dy << " from " << c.before;
    }
}

TEST(TeamList, TheFlagShowsAndHidesTheWholeTable) {
    ListScreen screen;
    screen.app.update();
    auto& w = screen.world();
    // The entities are collected once and checked before and after the change, so the flag must
    // reach the same ones and not rebuild the table.
    const auto table = all_with<HudTeamList>(w);
    // The 8 are the column titles and the 400 are 50 rows of 8 cells. The root and the header are
    // among the single ones.
    EXPECT_EQ(table.size(), 1U + 1U + 8U + 1U + 400U);
    // No user has been added, so the cells of unused rows are Visible here too; those rows are
    // hidden by their display alone.
    for (auto e : table) EXPECT_EQ(*w.get<engine::render::Visibility>(e), engine::render::Visibility::Visible);
    screen.hud().teamlist = false;
    screen.app.update();
    for (auto e : table) EXPECT_EQ(*w.get<engine::render::Visibility>(e), engine::render::Visibility::Hidden);
}

TEST(TeamList, TheRootIsNeverNarrowerThanItsColumns) {
    ListScreen screen;
    screen.app.update();
    engine::Entity root;
    // Many entities carry HudTeamList, but the root is the one that is also HudClickable.
    for (auto e : all_with<HudClickable>(screen.world()))
        if (screen.world().has<HudTeamList>(e)) root = e;
    const auto& node = *screen.world().get<engine::ui::ComputedNode>(root);
    EXPECT_EQ(node.rect.x, 0.0F);
    // The width must equal the minimum exactly, and the last check gives that as 464 + 70 + 120 =
    // 654. With a height of 292 and a bottom edge at 710, the top edge is at 418.
    EXPECT_EQ(node.rect.width, team_list_min_width());
    EXPECT_EQ(node.rect.height, 292.0F);
    EXPECT_EQ(node.rect.bottom(), 710.0F);
    EXPECT_EQ(team_list_min_width(), 464.0F + 70.0F + 120.0F);
}

}  // namespace
}  // namespace client::ecs::game::hud::teamlist

namespace client::ecs::game::hud::refit {
namespace {

using engine::input::KeyCode;
using engine::input::MouseButton;
using model::ship::ShipType;
using testing::GameScreen;
using testing::all_with;
using testing::packet_texts;
using Texts = std::vector<std::string>;

// Unlike ListScreen this keeps the fixture's user, whose ship has to answer the clicks with
// packets.
struct PanelScreen : GameScreen {
    PanelScreen() : GameScreen(true) {}
    // Finds the row through the parent of the first HudRefit entity, because the order in which a
    // query returns entities says nothing about their place in the panel. At least one button must
    // exist.
    std::vector<engine::Entity> buttons() {
        auto found = all_with<HudRefit>(world());
        // In the order of the row's children.
        const engine::Entity row = world().get<engine::Parent>(found.front())->entity;
        return std::vector<engine::Entity>(world().children(row).begin(), world().children(row).end());
    }
    // The packets are cleared after the cursor has moved, so sent() afterwards holds only what the
    // click caused. Press and release each get their own update, since the two in one frame would
    // not be seen as separate steps.
    void click_at(glm::vec2 logical) {
        move_cursor(logical);
        sent().clear();
        input().mouse_button(MouseButton::Left, engine::input::ButtonState::Pressed);
        app.update();
        input().mouse_button(MouseButton::Left, engine::input::ButtonState::Released);
        app.update();
    }
    // Reads the computed layout, so an update must have run before the position means anything.
    glm::vec2 centre(engine::Entity e) { return world().get<engine::ui::ComputedNode>(e)->center(); }
};

TEST(RefitPanel, SixButtonsInSelectionOrderFollowTheFlag) {
    PanelScreen screen;
    auto& w = screen.world();
    const auto buttons = screen.buttons();
    ASSERT_EQ(buttons.size(), 6U);
    // Cruiser comes before Assault here. The indexes used for clicks rely on this order: 2 is the
    // Cruiser and 5 the Starbase.
    const ShipType order[] = {ShipType::Scout,   ShipType::Destroyer,  ShipType::Cruiser,
                              ShipType::Assault, ShipType::Battleship, ShipType::Starbase};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(w.get<components::ShipSelectButton>(buttons[i])->value, order[i]);
        EXPECT_TRUE(w.has<HudClickable>(buttons[i]));
        EXPECT_FALSE(w.has<ui::FocusOrder>(buttons[i]));
        EXPECT_EQ(*w.get<engine::render::Visibility>(buttons[i]), engine::render::Visibility::Hidden);
        EXPECT_FALSE(engine::ui::computed_visible(w, buttons[i]));
    }
    // Shift and R together switch the panel on, with no direct write to the flag.
    screen.keys({KeyCode::ShiftLeft, KeyCode::KeyR});
    // The buttons become visible while their row and root stay hidden, so a button's visibility
    // must be set on the button itself and can't be left to its parents.
    for (auto b : buttons) EXPECT_TRUE(engine::ui::computed_visible(w, b));
    const engine::Entity row = w.get<engine::Parent>(buttons[0])->entity;
    const engine::Entity root = w.get<engine::Parent>(row)->entity;
    EXPECT_FALSE(engine::ui::computed_visible(w, row)) << "its background is never drawn";
    EXPECT_FALSE(engine::ui::computed_visible(w, root));
    EXPECT_EQ(w.get<engine::Name>(root)->value, "Ship selection");
}

TEST(RefitPanel, AClickOnAShownButtonRefitsAndNeverShoots) {
    PanelScreen screen;
    screen.hud().refit = true;
    screen.app.update();
    screen.app.update();
    const auto buttons = screen.buttons();
    // The count is taken before the first click, so the later check sees exactly one new sound
    // from it.
    const std::size_t sounds = testing::sound_count(screen.app);
    screen.click_at(screen.centre(buttons[2]));
    EXPECT_EQ(packet_texts(screen.sent()), Texts{fmt::format("Refit {}", int(ShipType::Cruiser))});
    EXPECT_EQ(testing::sound_count(screen.app), sounds + 1);
    screen.click_at(screen.centre(buttons[5]));
    EXPECT_EQ(packet_texts(screen.sent()), Texts{fmt::format("Refit {}", int(ShipType::Starbase))});
    screen.click_at(screen.centre(buttons[5]));
    EXPECT_EQ(packet_texts(screen.sent()), Texts{fmt::format("Refit {}", int(ShipType::Starbase))})
        << "the same class again";
    EXPECT_FALSE(screen.world().has_resource<ui::FocusElement>()) << "the game keys keep working";

    // Hidden, the same place is the game's.
    const glm::vec2 place = screen.centre(buttons[2]);
    screen.hud().refit = false;
    screen.app.update();
    screen.click_at(place);
    ASSERT_EQ(screen.sent().size(), 1U);
    EXPECT_THAT(testing::packet_text(screen.sent()[0]), ::testing::StartsWith("FirePhaser"));
}

TEST(HudPanels, ClicksAndTheWheelOverTheTeamListStayThere) {
    PanelScreen screen;
    screen.app.update();
    // Lies inside the list's box, which spans x from 0 to 654 and y from 418 to 710.
    const glm::vec2 over_list{100, 600};
    screen.click_at(over_list);
    EXPECT_TRUE(screen.sent().empty());
    EXPECT_TRUE(screen.wheel(engine::input::MouseScrollUnit::Line, 1.0F).empty());
    // The right button is sent by hand because click_at presses only the left one. The packets are
    // not cleared here, so the check below covers everything since click_at cleared them.
    screen.input().mouse_button(MouseButton::Right, engine::input::ButtonState::Pressed);
    screen.app.update();
    screen.input().mouse_button(MouseButton::Right, engine::input::ButtonState::Released);
    screen.app.update();
    EXPECT_TRUE(screen.sent().empty());

    screen.keys({KeyCode::Tab});  // hides the list
    screen.click_at(over_list);
    // The size is asserted before the first packet is read, as indexing an empty list would be
    // undefined.
    ASSERT_EQ(screen.sent().size(), 1U);
    EXPECT_THAT(testing::packet_text(screen.sent()[0]), ::testing::StartsWith("FirePhaser"));
}

}  // namespace
}  // namespace client::ecs::game::hud::refit
