// Faction and ship selection: the screens, the clicks, the requests and their waits, the player
// rank and the rank restriction.
#include <gtest/gtest.h>

#include "client/ecs/faction_selection/mod.hpp"
#include "client/ecs/faction_selection/ui.hpp"
#include "client/ecs/ship_selection/mod.hpp"
#include "client/ecs/ship_selection/ui.hpp"
#include "engine/log/log.hpp"
#include "model/model.hpp"
#include "shared/lifetime.hpp"
#include "shell_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using client::game_state::GameState;
using model::faction::Faction;
using model::ship::ShipType;
using packets::ClientPackets;
namespace fs = client::ecs::faction_selection;
namespace sh = client::ecs::ship_selection;
namespace lobby = client::ecs::game::lobby_link;
namespace cc = client::components;
namespace res = client::resources;

// --- rank -------------------------------------------------------------------------------------------

TEST(PlayerRank, FollowsTheKillAndRatioTable) {
    // Kills and deaths with the rank they must give. A rank needs both a kill count and a ratio of
    // kills to deaths.
    struct Row {
        std::uint32_t kills, deaths;
        std::uint8_t rank;
    };
    // Rows sit on both sides of the limits. 101 kills against 126 deaths are a ratio of 0.802 and
    // give rank 1, against 127 deaths 0.795 and rank 0. The kill limit must be exceeded: 100 kills
    // stay at rank 0, and 40000 at rank 9. 40001 kills with 20000 deaths are just above 2.0 and
    // give rank 10, with 20001 just below and rank 9. Zero deaths count as a sufficient ratio and
    // not as a division by zero.
    const Row rows[] = {
        {100, 1, 0},        {100, 0, 0},      {101, 126, 1},   {101, 127, 0},    {101, 0, 1},
        {0, 0, 0},          {501, 556, 2},    {501, 557, 1},   {1001, 1000, 3},  {1001, 1001, 2},
        {2001, 2000, 4},    {5001, 4000, 5},  {10001, 7000, 6}, {15001, 11000, 7}, {20001, 13000, 8},
        {30001, 16000, 9},  {40001, 20000, 10}, {40001, 20001, 9}, {40000, 1, 9},   {40001, 0, 10},
        {50000, 31250, 8},  // ratio 1.6: below the two highest rows' ratios, falls to rank 8
        {4294967295U, 0, 10},
    };
    for (const Row& row : rows)
        EXPECT_EQ(sh::player_rank(row.kills, row.deaths), row.rank) << row.kills << " / " << row.deaths;
}

TEST(RankName, NamesEveryRank) {
    const char* names[] = {"Cadet",  "Ensign",  "Lt.JG",       "Lt.",          "Lt.Cmd",     "Cmdr.",
                           "Captain", "Flt.Captain", "Vice Admiral", "Admiral", "Flt.Admiral"};
    for (std::uint8_t rank = 0; rank <= 10; ++rank) EXPECT_EQ(sh::rank_name(rank), names[rank]);
}

// Rank 0 to 5 against the six classes, restricted: which classes are open.
TEST(RankRestriction, OpensClassesByRank) {
    // Assault stands before Cruiser here because it opens earlier, at rank 1 against rank 3. The
    // columns below depend on this order.
    const ShipType classes[] = {ShipType::Scout,   ShipType::Destroyer,  ShipType::Assault,
                                ShipType::Cruiser, ShipType::Battleship, ShipType::Starbase};
    // rows: rank; columns: the classes above
    const bool open[6][6] = {
        {true, false, false, false, false, false}, {true, true, true, false, false, false},
        {true, true, true, false, false, false},   {true, true, true, true, false, false},
        {true, true, true, true, true, false},     {true, true, true, true, true, true},
    };
    // The table follows from the lowest rank per class: Scout 0, Destroyer and Assault 1, Cruiser
    // 3, Battleship 4, Starbase 5. Rank 2 opens nothing new.
    for (std::uint8_t rank = 0; rank < 6; ++rank)
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ(rank >= sh::minimum_rank(classes[c]), open[rank][c]) << int(rank) << " " << c;
    struct Lobby {
        std::uint8_t mode;
        bool restricted;
        bool applies;
    };
    // Mode 1 restricts by rank whatever the flag says; mode 0 does so just when the flag is set.
    for (const Lobby& l : {Lobby{0, false, false}, Lobby{1, false, true}, Lobby{0, true, true}, Lobby{1, true, true}}) {
        lobby::LobbyContext context;
        context.settings.mode = static_cast<client::ecs::lobby::LobbyMode>(l.mode);
        context.settings.rank_restricted = l.restricted;
        EXPECT_EQ(sh::rank_restricted(context), l.applies) << int(l.mode) << l.restricted;
    }
}

// --- the screens and their flows ------------------------------------------------------------------------

struct Selection {
    // Test app that starts in InLobby, outside the selection states, so that go() really enters
    // them and their entry systems run. It supplies the resources and the message type the plugins
    // work with, but no server: tests play the server by changing components themselves.
    engine::App app = client::testing::shell_app(GameState::InLobby);
    std::vector<ClientPackets> sent;
    explicit Selection() {
        auto& w = app.world();
        w.insert_resource(client::assets::TextureAssets{});
        w.init_resource<engine::Assets<engine::render::Image>>();
        w.insert_resource(res::MessageBuffer{});
        w.insert_resource(lobby::LobbyContext{});
        w.add_message<ClientPackets>();
        app.add_plugins(fs::FactionPlugin{}, sh::ShipSelectionPlugin{}, shared::lifetime::LifetimePlugin{});
        // Runs in Last, after the frame's updates, and copies outgoing packets into sent. The
        // lambda holds this, so a Selection must stay where it was built.
        app.add_systems(engine::Last, [this](engine::MessageReader<ClientPackets> r) {
            for (const auto& p : r.read()) sent.push_back(p);
        });
    }
    engine::World& w() { return app.world(); }
    void go(GameState s) {
        w().resource<engine::NextState<GameState>>().set(s);
        app.update();
    }
    GameState state() { return app.state<GameState>(); }
    // Spawns a user with a name, a faction and the two totals from which the rank follows. The own
    // user carries OwnUserEntity in addition.
    engine::Entity user(Faction f, bool own, std::uint32_t kills = 0, std::uint32_t deaths = 0) {
        engine::Entity e = w().spawn(model::user::Username{"u"}, f, model::combat::TotalKillCount{kills},
                                     model::combat::TotalDeathCount{deaths});
        if (own) w().insert(e, cc::OwnUserEntity{});
        return e;
    }
    template <class Button, class Value>
    engine::Entity button(Value v) {
        // Returns the first button whose value matches, or the null entity if there is none.
        for (engine::Entity e : client::testing::all_with<Button>(w()))
            if (w().get<Button>(e)->value == v) return e;
        return engine::Entity::null();
    }
    // Besides collecting the texts, newest first, this checks that the messages carry faction
    // Unknown, so a call is an assertion too.
    std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (const auto& m : w().resource<res::MessageBuffer>().messages) {
            EXPECT_EQ(m.faction, Faction::Unknown);
            out.push_back(m.text);
        }
        return out;
    }
};

// Collects the texts from root downwards, depth first. Children go onto the stack in reverse so
// that the first child is taken next, which yields the order in the tree from top to bottom.
std::vector<std::string> texts_of(engine::World& w, engine::Entity root) {
    std::vector<std::string> out;
    std::vector<engine::Entity> stack{root};
    while (!stack.empty()) {
        engine::Entity e = stack.back();
        stack.pop_back();
        if (auto* t = w.get<client::ui::Text>(e)) out.push_back(t->value);
        auto kids = w.children(e);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
    }
    return out;
}

TEST(FactionSelection, TheScreenShowsTheTeamsAndCountsTheirPlayers) {
    Selection s;
    s.go(GameState::FactionSelection);
    auto roots = client::testing::all_with<fs::FactionSelectUi>(s.w());
    ASSERT_EQ(roots.size(), 1U);
    const std::vector<std::string> before{"Back",      "Select your faction", "Humans",    "0 players",
                                          "Gliesenians", "0 players",         "Trappists", "0 players",
                                          "Waspians",  "0 players"};
    EXPECT_EQ(texts_of(s.w(), roots[0]), before);
    s.user(Faction::Team1, true);
    s.user(Faction::Team3, false);
    s.user(Faction::Team3, false);
    // Neutral and Unknown belong to none of the four teams and must not appear in a count.
    s.user(Faction::Neutral, false);
    s.user(Faction::Unknown, false);
    s.app.update();
    const std::vector<std::string> after{"Back",      "Select your faction", "Humans",    "1 player",
                                         "Gliesenians", "0 players",         "Trappists", "2 players",
                                         "Waspians",  "0 players"};
    EXPECT_EQ(texts_of(s.w(), roots[0]), after);
    // Unchanged counts are not rewritten.
    std::vector<engine::Entity> labels = client::testing::all_with<fs::TeamCountLabel>(s.w());
    // The change tick moves when a component is written, so an equal tick after another frame
    // shows that the label was left alone.
    const auto tick = s.w().component_ticks<client::ui::Text>(labels[0])->changed;
    s.app.update();
    EXPECT_EQ(s.w().component_ticks<client::ui::Text>(labels[0])->changed, tick);
    // Focus order 1 to 4 in team order.
    std::vector<std::pair<Faction, std::uint8_t>> order;
    for (engine::Entity b : client::testing::all_with<fs::TeamButton>(s.w()))
        order.emplace_back(s.w().get<fs::TeamButton>(b)->faction, s.w().get<client::ui::FocusOrder>(b)->value);
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, (std::vector<std::pair<Faction, std::uint8_t>>{
                         {Faction::Team1, 1}, {Faction::Team2, 2}, {Faction::Team3, 3}, {Faction::Team4, 4}}));

    s.go(GameState::ShowLobbies);
    EXPECT_TRUE(client::testing::all_with<fs::FactionSelectUi>(s.w()).empty());
}

TEST(FactionSelection, AClickJoinsWhenTheServerConfirms) {
    for (bool confirm_in_time : {true, false}) {
        SCOPED_TRACE(confirm_in_time);
        Selection s;
        engine::Entity own = s.user(Faction::Team1, true);
        s.go(GameState::FactionSelection);
        engine::Entity team3{};
        for (engine::Entity b : client::testing::all_with<fs::TeamButton>(s.w()))
            if (s.w().get<fs::TeamButton>(b)->faction == Faction::Team3) team3 = b;
        // Must exist before the click, so that the log line of the request is caught.
        engine::log::Capture capture(engine::log::Level::info);
        s.w().trigger(team3, client::ui::Pointer<client::ui::Click>{});
        // The focus moving to the button clicks too: two sounds.
        EXPECT_EQ(client::testing::sound_count(s.app), 2U);
        s.app.update();
        EXPECT_EQ(s.state(), GameState::FactionSelected);
        s.app.update();
        EXPECT_EQ(s.state(), GameState::AwaitJoin);
        ASSERT_EQ(s.sent.size(), 1U);
        EXPECT_EQ(std::get<ClientPackets::JoinTeam>(s.sent[0].value).faction, Faction::Team3);
        EXPECT_TRUE(capture.contains("Trying to join team!"));

        s.app.advance(confirm_in_time ? 1900ms : 2100ms);
        // Replaces the faction of the own user, which is how a confirmation by the server looks.
        // In the late run the wait has already ended, so it changes nothing in the outcome.
        s.w().insert(own, Faction::Team3);
        s.app.advance(50ms);
        if (confirm_in_time) {
            EXPECT_EQ(s.state(), GameState::ShipSelection);
            EXPECT_TRUE(capture.contains("Joined Team3"));
            EXPECT_TRUE(s.messages().empty());
        } else {
            EXPECT_EQ(s.state(), GameState::FactionSelection);
            EXPECT_EQ(s.messages(), (std::vector<std::string>{"Joining the team timed out, choose a faction again."}));
        }
        // Success and timeout both clean up the choice and the timer, so a later attempt starts
        // without leftovers.
        EXPECT_FALSE(s.w().has_resource<res::SelectedTeam>());
        EXPECT_FALSE(s.w().has_resource<fs::FactionSelectionRequestTimer>());
    }
}

TEST(FactionSelection, TheOwnTeamIsConfirmedAtOnce) {
    Selection s;
    s.user(Faction::Team2, true);
    // Plays the part of the click: the screen is skipped and the choice equals the present team.
    // No faction change is needed, so the wait is over within the two frames that follow.
    s.w().insert_resource(res::SelectedTeam{Faction::Team2});
    s.go(GameState::FactionSelected);
    s.app.update();
    s.app.update();
    EXPECT_EQ(s.state(), GameState::ShipSelection);
}

TEST(ShipSelection, TheScreenShowsTheClassesInTheOwnFactionsLook) {
    Selection s;
    s.go(GameState::ShipSelection);  // no own user: nothing at all
    EXPECT_TRUE(client::testing::all_with<sh::ShipSelectUi>(s.w()).empty());
    // Leaves ShipSelection so that the second go() enters it again, this time with an own user.
    s.go(GameState::AwaitShip);
    s.user(Faction::Team4, true);
    auto& textures = s.w().resource_mut<client::assets::TextureAssets>();
    auto& images = s.w().resource_mut<engine::Assets<engine::render::Image>>();
    // The two sizes tell the sources apart: the cruiser shows the 8x8 picture of Team4, but takes
    // its layout from this one. The aspect ratio is 300 / 200 = 1.5 and the largest width 300.
    textures.human_sc = images.add(engine::render::Image::solid(300, 200, 1, 1, 1));
    textures.wasp_cs = images.add(engine::render::Image::solid(8, 8, 1, 1, 1));
    s.go(GameState::ShipSelection);
    auto roots = client::testing::all_with<sh::ShipSelectUi>(s.w());
    ASSERT_EQ(roots.size(), 1U);
    const std::vector<std::string> texts{"Back",    "Select your ship type", "Scout",      "Destroyer",
                                         "Cruiser", "Assault",              "Battleship", "Starbase"};
    EXPECT_EQ(texts_of(s.w(), roots[0]), texts);
    engine::Entity cruiser = s.button<cc::ShipSelectButton>(ShipType::Cruiser);
    // Cruiser is the third class on the screen, ahead of Assault, unlike the rank order.
    EXPECT_EQ(s.w().get<client::ui::FocusOrder>(cruiser)->value, 3);
    EXPECT_EQ(s.w().get<client::ui::ImageNode>(cruiser)->image, textures.wasp_cs);
    const auto& node = *s.w().get<engine::ui::Node>(cruiser);
    EXPECT_EQ(node.aspect_ratio, std::optional<float>(1.5F));
    EXPECT_EQ(node.max_width, engine::ui::Val::px(300));
}

TEST(ShipSelection, RankRestrictionDecidesTheClick) {
    struct Row {
        const char* what;
        std::uint8_t mode;
        bool restricted;
        std::uint32_t kills, deaths;
        ShipType type;
        bool accepted;
    };
    // 1001 kills and 1000 deaths make rank 3, which is enough for a cruiser (3) but not for a
    // battleship (4). In mode 1 rank 0 is refused although the restricted flag is off.
    const Row rows[] = {
        {"playground, rank 0, starbase", 0, false, 0, 0, ShipType::Starbase, true},
        {"tournament, rank 0, starbase", 1, false, 0, 0, ShipType::Starbase, false},
        {"restricted, rank 0, scout", 0, true, 0, 0, ShipType::Scout, true},
        {"restricted, rank 3, cruiser", 0, true, 1001, 1000, ShipType::Cruiser, true},
        {"restricted, rank 3, battleship", 0, true, 1001, 1000, ShipType::Battleship, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Selection s;
        lobby::LobbyContext context;
        context.settings.mode = static_cast<client::ecs::lobby::LobbyMode>(row.mode);
        context.settings.rank_restricted = row.restricted;
        s.w().insert_resource(context);
        s.user(Faction::Team1, true, row.kills, row.deaths);
        // An own ship from before, to see that a refused click keeps it and an accepted one
        // removes it.
        engine::Entity old_ship = s.w().spawn(cc::OwnShipEntity{});
        s.go(GameState::ShipSelection);
        s.w().trigger(s.button<cc::ShipSelectButton>(row.type), client::ui::Pointer<client::ui::Click>{});
        // Refused clicks sound too (with the focus move's own click: two).
        EXPECT_EQ(client::testing::sound_count(s.app), 2U);
        s.app.update();
        if (!row.accepted) {
            EXPECT_EQ(s.state(), GameState::ShipSelection);
            EXPECT_EQ(s.messages(), (std::vector<std::string>{"Your rank is too low for this ship."}));
            EXPECT_TRUE(s.w().alive(old_ship));
            continue;
        }
        EXPECT_EQ(s.state(), GameState::ShipSelected);
        EXPECT_FALSE(s.w().alive(old_ship));  // the previous own ship goes with its zero lifetime
        s.app.update();
        EXPECT_EQ(s.state(), GameState::AwaitShip);
        ASSERT_EQ(s.sent.size(), 1U);
        EXPECT_EQ(std::get<ClientPackets::Refit>(s.sent[0].value).ship_type, row.type);
    }
}

TEST(ShipSelection, AClickWithoutTheOwnUserIsIgnored) {
    Selection s;
    // The own user is needed on entry, or the screen would have no buttons; it is removed before
    // the click.
    s.user(Faction::Team1, true);
    s.go(GameState::ShipSelection);
    for (engine::Entity e : client::testing::all_with<cc::OwnUserEntity>(s.w())) s.w().despawn(e);
    s.w().trigger(s.button<cc::ShipSelectButton>(ShipType::Scout), client::ui::Pointer<client::ui::Click>{});
    s.app.update();
    EXPECT_EQ(client::testing::sound_count(s.app), 1U);  // the focus move's only
    EXPECT_EQ(s.state(), GameState::ShipSelection);
}

TEST(AwaitShip, WaitsForExactlyOneOwnShipForTwoSeconds) {
    struct Row {
        const char* what;
        std::chrono::milliseconds appears_after;
        int ships;
        GameState end;
    };
    // A ship at 1.9 s is within the 2 s. At 2.1 s the timeout has already struck. Two ships at 1 s
    // are not accepted, so that wait runs on and ends in the timeout.
    const Row rows[] = {
        {"in time", 1900ms, 1, GameState::Game},
        {"too late", 2100ms, 1, GameState::ShipSelection},
        {"two own ships", 1000ms, 2, GameState::ShipSelection},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Selection s;
        s.user(Faction::Team1, true);
        // Takes the place of the click on a ship button; the flow starts at ShipSelected.
        s.w().insert_resource(res::SelectedShipType{ShipType::Destroyer});
        s.go(GameState::ShipSelected);
        engine::log::Capture capture(engine::log::Level::info);
        s.app.update();
        ASSERT_EQ(s.state(), GameState::AwaitShip);
        s.app.advance(row.appears_after);
        for (int i = 0; i < row.ships; ++i) s.w().spawn(cc::OwnShipEntity{});
        // Long enough for the case with two ships to reach 1 s + 1 s = 2 s, the limit.
        s.app.advance(1000ms);
        EXPECT_EQ(s.state(), row.end);
        EXPECT_FALSE(s.w().has_resource<sh::ShipSelectionRequestTimer>());
        EXPECT_FALSE(s.w().has_resource<res::SelectedShipType>());
        const bool timed_out = row.end == GameState::ShipSelection;
        EXPECT_EQ(capture.contains("Ship selection timeout"), timed_out);
        EXPECT_EQ(s.messages().size(), timed_out ? 1U : 0U);
        if (timed_out) {
            EXPECT_EQ(s.messages()[0], "Launching the ship timed out, choose a ship again.");
        }
    }
}

}  // namespace
