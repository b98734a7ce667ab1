// The live match, tick by tick: the log-in road, the own ship's commands, damage and
// destruction, the computer-flown ships, and determinism.
#include "testing/game-server/live_match.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "model/shipstatus.hpp"

using namespace game_server;
using packets::ClientPackets;
using packets::ServerPackets;
using Status = model::shipstatus::ShipStatusSet;
using Faction = LiveMatch::Faction;
using ShipType = LiveMatch::ShipType;

namespace {

// Runs the match in process, without a network: tests hand packets to receive, advance with step,
// and look at the packets it returns or at the match's state. The Match helper appends each tick's
// packets to sent, so tests clear it before the stretch they want to judge. Time moves only by
// ticks, with kTickRate of them to a second. A login, a faction and a refit must come, in that
// order, before there is an own ship. The last test leaves the helper aside and compares the
// encoded output of whole matches.
constexpr std::uint32_t kUser = 1;

struct Match {
    // The first argument is the seed. Keeping it fixed makes each run play out alike, which the
    // exact counts and time spans below depend on.
    LiveMatch match{7, kUser, {10000, 10000}};
    std::vector<ServerPackets> sent;

    void send(ClientPackets p) { match.receive(p); }
    // Packets pile up over successive calls, so back() on a filtered list is the newest report and
    // at(0) the oldest since the last clear.
    void run(int ticks) {
        for (int i = 0; i < ticks; ++i)
            for (auto& p : match.step()) sent.push_back(std::move(p));
    }
    template <class T>
    std::vector<T> of() const {
        std::vector<T> out;
        for (const auto& p : sent)
            if (auto* v = std::get_if<T>(&p.value)) out.push_back(*v);
        return out;
    }
    // Logged in, in Team1, flying a ship of this class.
    void join(ShipType type = ShipType::Cruiser) {
        // The three commands are handed over together, and the single tick after them is enough
        // for the ship to exist.
        send({ClientPackets::Login{"ann", "tok", {0, 4, 0}}});
        send({ClientPackets::JoinTeam{Faction::Team1}});
        send({ClientPackets::Refit{type}});
        run(1);
    }
    const LiveMatch::Ship& own() const {
        // ASSERT cannot be used in a function that returns a value, so call this only while there
        // is a ship, such as after join. The reference leads into the match: copy a field that
        // must survive further ticks.
        EXPECT_NE(match.own_ship(), nullptr);
        return *match.own_ship();
    }
};

// Plays a script of (tick, packet) pairs and returns the output as one byte string. Packets marked
// t are delivered before step t, so one at 0 already counts in the first tick, and one at or past
// ticks is not delivered.
std::vector<std::uint8_t> bytes_of(LiveMatch& m, int ticks, const std::vector<std::pair<int, ClientPackets>>& script) {
    std::vector<std::uint8_t> out;
    for (int t = 0; t < ticks; ++t) {
        for (const auto& [at, p] : script)
            if (at == t) m.receive(p);
        for (const auto& p : m.step()) encode(p, out);
    }
    return out;
}

}  // namespace

TEST(LiveMatch, NothingButTheWorldBeforeTheLogInThenTheOwnUserAndShip) {
    Match m;
    m.run(128);
    EXPECT_TRUE(m.sent.empty());  // nothing is sent to a client that has not logged in

    m.send({ClientPackets::Login{"ann", "tok", {0, 4, 0}}});
    m.run(1);
    auto players = m.of<ServerPackets::Player>();
    ASSERT_EQ(players.size(), 5u);  // the client and four computer pilots
    for (const auto& p : players) EXPECT_EQ(p.receiver_id, kUser);
    EXPECT_EQ(players[0].user_info, (packets::UserInfo{kUser, "ann", Faction::Neutral}));
    std::set<Faction> bot_factions;
    for (std::size_t i = 1; i < players.size(); ++i) bot_factions.insert(players[i].user_info.faction);
    // Four computer pilots cover exactly three factions, so two of them share one. None is on
    // Team1 or neutral.
    EXPECT_EQ(bot_factions, (std::set<Faction>{Faction::Team2, Faction::Team3, Faction::Team4}));

    auto planets = m.of<ServerPackets::Planet>();
    EXPECT_EQ(planets.size(), 11u);
    std::set<Faction> planet_factions;
    std::set<std::uint8_t> flags;
    // The sets keep only distinct values, so the checks below ask for variety: at least five
    // factions and six flag values among the eleven planets.
    for (const auto& p : planets) planet_factions.insert(p.faction), flags.insert(p.flags);
    EXPECT_GE(planet_factions.size(), 5u);
    EXPECT_GE(flags.size(), 6u);
    EXPECT_TRUE(m.of<ServerPackets::OwnShip>().empty());

    m.send({ClientPackets::Refit{ShipType::Scout}});  // no faction yet: no ship
    m.run(2);
    EXPECT_EQ(m.match.own_ship(), nullptr);
    m.send({ClientPackets::JoinTeam{Faction::Team3}});
    // Asked for again because the earlier refit, made without a faction, was dropped and not kept
    // for later.
    m.send({ClientPackets::Refit{ShipType::Scout}});
    // Only run fills sent, so clearing here removes the earlier ticks' packets and none of the
    // replies to the two commands just given.
    m.sent.clear();
    m.run(4);
    EXPECT_EQ(m.of<ServerPackets::Player>().at(0).user_info.faction, Faction::Team3);
    auto own = m.of<ServerPackets::OwnShip>();
    ASSERT_EQ(own.size(), 4u);  // every tick
    EXPECT_EQ(own[0].user_id, kUser);
    EXPECT_EQ(own[0].shiptype, ShipType::Scout);
    EXPECT_EQ(own[0].hull_percent, 100);
    EXPECT_EQ(own[0].max_velocity, 12);
    EXPECT_EQ(own[0].shipstatus, 0);
    ASSERT_EQ(m.of<ServerPackets::Announcement>().size(), 1u);  // the first launch only
    EXPECT_EQ(m.of<ServerPackets::Announcement>()[0].text, "The match is on");
}

TEST(LiveMatch, OwnShipObeysSpeedCourseAndToggles) {
    Match m;
    m.join();
    m.send({ClientPackets::Cloak{}});  // unseen by the computer pilots while it flies
    // A copy, not a reference, so that it still holds the starting point after the ship has moved.
    const auto start = m.own().position;
    m.send({ClientPackets::SetCourse{{90.0f}}});
    m.send({ClientPackets::SetSpeed{{20.0f}}});  // above the cruiser's 9: limited
    // Five seconds give the ship time both to turn and to reach full speed. Course 90 points along
    // +x, hence the check on x alone.
    m.run(5 * LiveMatch::kTickRate);
    EXPECT_EQ(m.own().wanted_speed, 9.0f);
    EXPECT_NEAR(m.own().direction, 90.0f, 0.01);
    EXPECT_GT(m.own().position.x - start.x, 1000.0f);
    EXPECT_EQ(m.of<ServerPackets::OwnShip>().back().velocity_percent, 100);

    struct Toggle {
        ClientPackets packet;
        std::uint16_t bit;
    };
    // Each command is sent twice and compared with the state before it, so the starting state does
    // not matter: the cloak is already on from above, and goes off and then on again.
    for (const Toggle& t : {Toggle{{ClientPackets::Shield{}}, Status::SHIELD},
                            Toggle{{ClientPackets::Cloak{}}, Status::CLOAKED}}) {
        const bool before = m.of<ServerPackets::OwnShip>().back().shipstatus & t.bit;
        m.send(t.packet);
        m.run(1);
        EXPECT_NE(static_cast<bool>(m.of<ServerPackets::OwnShip>().back().shipstatus & t.bit), before) << t.bit;
        m.send(t.packet);
        m.run(1);
        EXPECT_EQ(static_cast<bool>(m.of<ServerPackets::OwnShip>().back().shipstatus & t.bit), before) << t.bit;
    }

    m.send({ClientPackets::CommandDown{}});
    m.run(1);
    // One step down from the limited 9, not from the 20 that was asked for.
    EXPECT_EQ(m.own().wanted_speed, 8.0f);
    m.send({ClientPackets::Repair{}});  // repairing stops the ship
    m.run(4 * LiveMatch::kTickRate);
    EXPECT_EQ(m.own().speed, 0.0f);
    EXPECT_TRUE(m.own().status & Status::REPAIRING);
    m.send({ClientPackets::SetSpeed{{3.0f}}});  // and a speed request ends it
    m.run(1);
    EXPECT_FALSE(m.own().status & Status::REPAIRING);
}

TEST(LiveMatch, OrbitAndWeapons) {
    Match m;
    m.join();
    // The ship starts 1000 units from its home planet Earth: close enough to orbit.
    m.send({ClientPackets::Orbit{}});
    m.run(2 * LiveMatch::kTickRate);
    const auto earth = m.match.planets()[0].position;
    const auto p = m.own().position;
    // Orbiting draws the ship in from 1000 units to a radius of 800 within the two seconds.
    EXPECT_NEAR(std::hypot(p.x - earth.x, p.y - earth.y), 800.0, 1.0);
    EXPECT_EQ(m.own().orbit, std::optional<std::size_t>(0));

    const std::uint32_t own_id = m.own().id;
    m.sent.clear();
    // The three weapons are aimed from the saved position in different directions: phaser towards
    // +x, torpedo towards +y, beam towards -x. The torpedo's direction of 0 below fits this, as 0
    // points along +y and 90 along +x.
    m.send({ClientPackets::FirePhaser{p.x + 500, p.y}});
    m.send({ClientPackets::CommandShiftF{p.x, p.y + 500}});
    m.send({ClientPackets::SpatialForce{p.x - 500, p.y, packets::SpatialForceKind::Pressure}});
    m.run(8);
    auto phasers = m.of<ServerPackets::Phaser>();
    auto torpedoes = m.of<ServerPackets::Torpedo>();
    auto beams = m.of<ServerPackets::SpatialForceBeam>();
    ASSERT_FALSE(phasers.empty());
    EXPECT_EQ(phasers[0].owner_id, own_id);
    EXPECT_GE(phasers[0].lifetime, 200u);
    ASSERT_FALSE(torpedoes.empty());
    EXPECT_EQ(torpedoes[0].owner_ship_id, own_id);
    EXPECT_EQ(torpedoes[0].faction, Faction::Team1);
    EXPECT_EQ(torpedoes[0].status, packets::server_packets::TorpedoStatus::Armed);
    EXPECT_NEAR(torpedoes[0].direction, 0.0, 0.01);
    ASSERT_FALSE(beams.empty());
    EXPECT_EQ(beams[0].kind, packets::SpatialForceKind::Pressure);
    EXPECT_TRUE(m.of<ServerPackets::OwnShip>().back().shipstatus & Status::SPATIAL_FORCE);
    EXPECT_LT(m.own().energy, 70.0f);

    // The own torpedo self-detonates on command.
    const std::uint32_t torpedo = torpedoes[0].id;
    m.sent.clear();
    m.send({ClientPackets::CommandD{}});
    m.run(4);
    bool self_detonated = false;
    for (const auto& t : m.of<ServerPackets::Torpedo>())
        if (t.id == torpedo && t.status == packets::server_packets::TorpedoStatus::SelfDetonated) self_detonated = true;
    EXPECT_TRUE(self_detonated);
}

TEST(LiveMatch, DestructionIsReportedAndARefitBringsANewShip) {
    Match m;
    m.join(ShipType::Destroyer);
    const std::uint32_t first = m.own().id;
    m.send({ClientPackets::Shield{}});
    // One tick lets the shield come up before the hit; the hull must then stay at 100 while the
    // shield drops.
    m.run(1);
    m.match.hit(first, 40.0f);  // the shield takes it
    m.run(1);
    EXPECT_EQ(m.of<ServerPackets::OwnShip>().back().hull_percent, 100);
    EXPECT_LT(m.of<ServerPackets::OwnShip>().back().shield_percent, 70);
    m.match.hit(first, 1000.0f);
    // Cleared after the hit but before the next step, so the first own-ship report left to check
    // is the one that shows the destruction.
    m.sent.clear();
    m.run(LiveMatch::kTickRate);
    auto own = m.of<ServerPackets::OwnShip>();
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(own[0].shipstatus, Status::DESTROYED);
    EXPECT_EQ(own[0].hull_percent, 0);
    // At 64 ticks a second, the rate the live server announces, half a second is about 32 reports,
    // under the limit of 40; a report in each tick would give 64.
    EXPECT_LT(own.size(), 40u);  // reported for half a second, then no more
    EXPECT_EQ(m.of<ServerPackets::Player>().at(0).deaths_total, 1u);
    ASSERT_EQ(m.of<ServerPackets::Message>().size(), 1u);
    EXPECT_EQ(m.of<ServerPackets::Message>()[0].text, "ann was destroyed");

    m.send({ClientPackets::SetSpeed{{5.0f}}});  // a wreck does not fly
    m.send({ClientPackets::Refit{ShipType::Battleship}});
    m.sent.clear();
    m.run(2);
    own = m.of<ServerPackets::OwnShip>();
    // Two ticks give two reports, both from the new ship, so the wreck is no longer reported
    // beside it.
    ASSERT_EQ(own.size(), 2u);
    EXPECT_NE(own[0].id, first);
    EXPECT_EQ(own[0].shiptype, ShipType::Battleship);
    EXPECT_EQ(own[0].shipstatus, 0);
    EXPECT_EQ(own[0].hull_percent, 100);
}

TEST(LiveMatch, ComputerShipsFlyDockCloakAndFight) {
    Match m;
    m.join(ShipType::Scout);
    // The client's ship sits still; the hunter comes for it.
    bool docked = false, hidden = false, moved = false, own_destroyed = false, bot_torpedo = false, bot_phaser = false,
         bot_beam = false, explosion = false;
    std::map<std::uint32_t, LiveMatch::Position> first_seen;
    // Saved now because the ship is expected to be destroyed during the loop. The test asks for no
    // refit, so this stays the client's only ship id.
    const std::uint32_t own_id = m.own().id;
    // Simulates at most 120 seconds and stops as soon as each behaviour has been seen once, in
    // whatever order they come.
    for (int second = 0; second < 120 && !(docked && hidden && moved && own_destroyed && bot_torpedo && bot_phaser &&
                                            bot_beam && explosion);
         ++second) {
        m.sent.clear();
        m.run(LiveMatch::kTickRate);
        for (const auto& s : m.of<ServerPackets::OtherShip>()) {
            if (s.shipstatus & Status::DOCKED) docked = true;
            // emplace leaves an existing entry alone, so the map keeps the place where each ship
            // was first seen. Movement is the straight distance from there, more than 500 units,
            // not the path flown.
            auto [it, fresh] = first_seen.emplace(s.id, s.position);
            if (!fresh && std::hypot(s.position.x - it->second.x, s.position.y - it->second.y) > 500) moved = true;
        }
        if (!m.of<ServerPackets::HiddenShip>().empty()) hidden = true;
        for (const auto& s : m.of<ServerPackets::OwnShip>())
            if (s.shipstatus & Status::DESTROYED) own_destroyed = true;
        for (const auto& t : m.of<ServerPackets::Torpedo>()) {
            if (t.owner_ship_id != own_id) bot_torpedo = true;
            if (t.status == packets::server_packets::TorpedoStatus::Exploded) explosion = true;
        }
        for (const auto& p : m.of<ServerPackets::Phaser>())
            if (p.owner_id != own_id) bot_phaser = true;
        // No owner check is needed: the client sends no SpatialForce in this test, so a beam must
        // come from a computer ship.
        if (!m.of<ServerPackets::SpatialForceBeam>().empty()) bot_beam = true;
    }
    EXPECT_TRUE(docked);
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(moved);
    EXPECT_TRUE(own_destroyed);
    EXPECT_TRUE(bot_torpedo);
    EXPECT_TRUE(bot_phaser);
    EXPECT_TRUE(bot_beam);
    EXPECT_TRUE(explosion);
}

TEST(LiveMatch, SameSeedAndCommandsGiveTheSamePackets) {
    const std::vector<std::pair<int, ClientPackets>> script{
        {0, {ClientPackets::Login{"ann", "", {0, 4, 0}}}},
        {1, {ClientPackets::JoinTeam{Faction::Team2}}},
        {2, {ClientPackets::Refit{ShipType::Assault}}},
        {10, {ClientPackets::SetSpeed{{6.0f}}}},
        {20, {ClientPackets::SetCourse{{45.0f}}}},
        {300, {ClientPackets::FirePhaser{100.0f, 100.0f}}},
    };
    // a and b share a seed and c differs by one, with the script the same for the three.
    LiveMatch a(99, kUser, {10000, 10000}), b(99, kUser, {10000, 10000}), c(100, kUser, {10000, 10000});
    auto bytes_a = bytes_of(a, 20 * LiveMatch::kTickRate, script);
    EXPECT_EQ(bytes_a, bytes_of(b, 20 * LiveMatch::kTickRate, script));
    // Guards the equality above: if the seed had no effect, or no packets came out at all, the
    // first check would still pass but this one would fail.
    EXPECT_NE(bytes_a, bytes_of(c, 20 * LiveMatch::kTickRate, script));
}
