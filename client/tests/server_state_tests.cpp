// The server-state handlers: cached server packets in, spawned and updated entities out.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "client/components.hpp"
#include "client/ecs/game/mod.hpp"
#include "client/ecs/game/server_state/mod.hpp"
#include "client/ecs/game/server_state/ship.hpp"
#include "client/resources.hpp"
#include "engine/app/testing.hpp"
#include "engine/log/log.hpp"
#include "engine/render/transform.hpp"
#include "model/combat.hpp"
#include "model/model.hpp"
#include "model/shipstatus.hpp"
#include "model/torpedo.hpp"
#include "model/universe.hpp"
#include "model/user.hpp"
#include "shared/lifetime.hpp"

namespace {

using namespace std::chrono_literals;
using client::resources::ServerState;
using engine::render::Visibility;
using model::faction::Faction;
using model::moving::Position;
using packets::ServerPackets;
namespace cc = client::components;
namespace ss = client::ecs::game::server_state;

// Test fixture that stands in for the network: a test writes packets into the ServerState caches,
// steps the headless app, then reads the resulting entities and resources. What a test puts in the
// player, ship and planet caches stays there, so those packets are handled again every frame until
// the test clears or replaces them.
struct World {
    engine::App app = engine::testing::headless_app();
    explicit World(bool lifetime_rule = true) {
        app.insert_resource(ServerState{});
        app.insert_resource(client::resources::OwnId{});
        app.add_plugins(ss::ServerStatePlugin{});
        // The lifetime plugin counts down RemainingLifetime and removes expired entities. A test
        // passes false when that countdown would disturb what it measures, as the beam change test
        // does.
        if (lifetime_rule) app.add_plugins(shared::lifetime::LifetimePlugin{});
    }
    engine::World& w() { return app.world(); }
    ServerState& caches() { return w().resource_mut<ServerState>(); }
    // One frame with these cache contents (the handlers run in its pre-update).
    void frame(std::initializer_list<ServerPackets> packets) {
        // Packets are added to what the caches already hold; nothing is cleared first. A test that
        // wants a user or ship to go without news must clear the cache itself before the next
        // frame.
        for (const ServerPackets& p : packets) put(p);
        app.update();
    }
    void put(const ServerPackets& p) {
        // The packet's type picks the cache and its own id becomes the key, so a second packet for
        // the same id replaces the first. Nothing put through here can land in the wrong cache,
        // which is why the wrong-kind test writes to the maps directly.
        std::visit(
            [&](const auto& v) {
                using P = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<P, ServerPackets::Player>) caches().players.insert_or_assign(v.user_info.id, p);
                else if constexpr (std::is_same_v<P, ServerPackets::Planet>) caches().planets.insert_or_assign(v.id, p);
                else if constexpr (std::is_same_v<P, ServerPackets::Phaser>) caches().phasers.insert_or_assign(v.id, p);
                else if constexpr (std::is_same_v<P, ServerPackets::SpatialForceBeam>) caches().spatial_force.insert_or_assign(v.id, p);
                else if constexpr (std::is_same_v<P, ServerPackets::Torpedo>) caches().torpedos.insert_or_assign(v.id, p);
                else if constexpr (requires { v.user_id; }) caches().ships.insert_or_assign(v.id, p);
            },
            p.value);
    }
    // The living entity with this network id and marker component.
    template <class Marker>
    std::optional<engine::Entity> find(std::uint32_t id) {
        std::optional<engine::Entity> found;
        w().for_each_entity([&](engine::Entity e) {
            auto* n = w().get<model::NetworkEntityId>(e);
            // The null check skips entities without a network id. The marker is needed as well
            // because a number identifies an entity only within its kind: user 1 and ship 1 may
            // both exist. Should several match, the last one visited is returned.
            if (n && n->value == id && w().has<Marker>(e)) found = e;
        });
        return found;
    }
    template <class T>
    const T* get(engine::Entity e) { return w().get<T>(e); }
};

// The receiver is the user the packet was sent to, so equal id and receiver describe the player's
// own user: player(7, 7) is the own user, player(8, 7) somebody else seen by user 7. The four
// totals differ from each other so that swapped fields would show up in a test.
ServerPackets player(std::uint32_t id, std::uint32_t receiver, std::string name = "ann", Faction f = Faction::Team1) {
    ServerPackets::Player p;
    p.receiver_id = receiver;
    p.user_info = {id, std::move(name), f};
    p.kills_total = 12;
    p.deaths_total = 3;
    p.wins_total = 2;
    p.match_losses_total = 1;
    return {p};
}

ServerPackets own_ship(std::uint32_t id, std::uint32_t user, Position at, float velocity = 0.0F,
                       std::uint16_t status = 0, model::ship::ShipType type = model::ship::ShipType::Scout) {
    // Nearly every field gets its own value, for instance heats of 5, 6 and 7, so that a handler
    // copying the wrong field into a component is caught by a plain comparison.
    ServerPackets::OwnShip s;
    s.id = id;
    s.user_id = user;
    s.shiptype = type;
    s.shipstatus = status;
    s.position = at;
    s.direction = 45.0F;
    s.kills = 1.5F;
    s.energy_percent = 80;
    s.velocity = velocity;
    s.velocity_percent = 30;
    s.max_velocity = 12;
    s.shield_percent = 90;
    s.hull_percent = 70;
    s.engine_heat_percent = 5;
    s.torpedo_heat_percent = 6;
    s.phaser_heat_percent = 7;
    s.armies = 2;
    s.armies_percent = 50;
    s.scan_range = 9000;
    s.cloak_scan_range = 3000;
    return {s};
}

ServerPackets other_ship(std::uint32_t id, std::uint32_t user, Position at, float velocity = 0.0F,
                         std::uint16_t status = 0, model::ship::ShipType type = model::ship::ShipType::Scout) {
    // Direction, kills, shield and armies differ from those in own_ship, so the two kinds can be
    // told apart by value. Hull, energy, heat and scan ranges are not filled in here.
    ServerPackets::OtherShip s;
    s.id = id;
    s.user_id = user;
    s.shiptype = type;
    s.shipstatus = status;
    s.position = at;
    s.direction = 90.0F;
    s.kills = 2.0F;
    s.velocity = velocity;
    s.shield_percent = 40;
    s.armies = 1;
    return {s};
}

ServerPackets hidden_ship(std::uint32_t id, std::uint32_t user, std::uint16_t status = 0) {
    // Position, direction, velocity and shield are left out, matching the components the tests
    // expect a hidden ship to lack.
    ServerPackets::HiddenShip s;
    s.id = id;
    s.user_id = user;
    s.shipstatus = status;
    s.kills = 3.0F;
    s.armies = 4;
    return {s};
}

// --- reconcile_position ---------------------------------------------------------------------------

TEST(ReconcilePosition, BlendsNearPositionsAndSnapsFarOnes) {
    // NaN makes every ordered comparison false, so a plain "distance is greater than the limit"
    // test would not snap a broken position. Blending from NaN would give NaN again, and
    // EXPECT_FLOAT_EQ fails on NaN, so the last row passes only if the server position is taken
    // over.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        Position local, server;
        float v;
        Position expected;
        bool logs;
    };
    const Row rows[] = {
        {{0, 0}, {50, 0}, 1.0F, {10, 0}, false},       // 50 off at speed 1: a fifth of the way
        {{0, 0}, {150, 0}, 1.0F, {150, 0}, true},      // beyond 100 × v: snapped
        {{0, 0}, {0, 1}, 0.02F, {0, 0.01F}, false},    // the factor's lower bound 0.01
        {{0, 0}, {150, 0}, 2.0F, {30, 0}, false},      // the upper bound 0.2
        {{5, 5}, {5, 5}, 0.0F, {5, 5}, false},         // at rest and in place: nothing to log
        {{0, 0}, {3, 4}, 0.0F, {3, 4}, true},          // at rest: always snapped
        {{nan, 0}, {7, 8}, 1.0F, {7, 8}, true},        // a broken local position is replaced
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(fmt::format("({}, {}) -> ({}, {}) at {}", row.local.x, row.local.y, row.server.x, row.server.y,
                                 row.v));
        // A new capture for each row keeps a message logged by an earlier row from satisfying, or
        // breaking, the check of a later one.
        engine::log::Capture capture(engine::log::Level::debug);
        const Position p = ss::reconcile_position(row.local, row.server, row.v);
        EXPECT_FLOAT_EQ(p.x, row.expected.x);
        EXPECT_FLOAT_EQ(p.y, row.expected.y);
        EXPECT_EQ(capture.contains("syncing server position"), row.logs);
    }
}

// --- users ------------------------------------------------------------------------------------------

TEST(ServerStateUsers, SpawnsUsersAndMarksTheOwnOneOnce) {
    World t;
    engine::log::Capture capture(engine::log::Level::info);
    // Both packets name receiver 7, so only the first user is the own one. The second name holds a
    // quote and a backslash to show that the entity name and the log print user names in escaped
    // form.
    t.frame({player(7, 7, "ann"), player(8, 7, "bo\"b\\")});
    auto own = t.find<model::user::Username>(7);
    auto other = t.find<model::user::Username>(8);
    ASSERT_TRUE(own && other);
    EXPECT_EQ(t.w().resource<client::resources::OwnId>().value, std::optional<std::uint32_t>(7));
    EXPECT_EQ(t.get<engine::Name>(*own)->value, "User Username(\"ann\"), (own)");
    EXPECT_TRUE(t.w().has<cc::OwnUserEntity>(*own));
    EXPECT_EQ(t.get<engine::Name>(*other)->value, R"(User Username("bo\"b\\"))");
    EXPECT_FALSE(t.w().has<cc::OwnUserEntity>(*other));
    EXPECT_TRUE(capture.contains(R"(Spawn new entity for user Username("bo\"b\\"))"));
    EXPECT_EQ(t.get<model::combat::TotalKillCount>(*own)->value, 12U);
    EXPECT_EQ(t.get<model::combat::TotalDeathCount>(*own)->value, 3U);
    EXPECT_EQ(t.get<model::combat::TotalWinCount>(*own)->value, 2U);
    EXPECT_EQ(t.get<model::combat::TotalMatchLossCount>(*own)->value, 1U);

    // A later packet updates values and the lifetime but not the identity.
    t.w().insert_resource(client::resources::OwnId{});
    // The cache is emptied before time moves on, otherwise the old packets would keep renewing
    // both users during the four seconds and the expiry check below would mean nothing.
    t.caches().players.clear();
    t.app.advance(4s);
    t.frame({player(7, 7, "ann", Faction::Team3)});
    EXPECT_EQ(*t.get<Faction>(*own), Faction::Team3);
    // OwnId was reset above and stays empty although this packet again has matching id and
    // receiver: the own user is recognised when its entity is spawned, not on updates.
    EXPECT_FALSE(t.w().resource<client::resources::OwnId>().value);
    // Without renewal about 6 of the 10 seconds would be left. The bound of 9 proves the renewal
    // while leaving room for the time the frame itself takes.
    EXPECT_GT(t.get<model::RemainingLifetime>(*own)->value, engine::Duration::from_secs(9));
    EXPECT_EQ(t.get<engine::Name>(*own)->value, "User Username(\"ann\"), (own)");
    // The other user is not renewed and expires 10 s after its last packet.
    t.caches().players.clear();
    // Together with the 4 s above the other user has gone 10.1 s without a packet and is past its
    // 10 s. The own user was renewed in between, so it is only about 6.1 s into its lifetime.
    t.app.advance(6100ms);
    EXPECT_FALSE(t.w().alive(*other));
    EXPECT_TRUE(t.w().alive(*own));
}

TEST(ServerStateCaches, WrongKindsAreLoggedAndSkipped) {
    World t;
    ServerPackets planet{ServerPackets::Planet{}};
    // The maps are filled directly because put would sort each packet into its proper cache.
    // Planets get a player packet, since a planet would be the right kind there.
    t.caches().players.emplace(1, planet);
    t.caches().ships.emplace(1, planet);
    t.caches().torpedos.emplace(1, planet);
    t.caches().phasers.emplace(1, planet);
    t.caches().spatial_force.emplace(1, planet);
    t.caches().planets.emplace(1, player(1, 1));
    engine::log::Capture capture(engine::log::Level::warn);
    t.app.update();
    for (const char* text : {"Strangely, server_state.players cache contained a wrong packet",
                             "Strangely, server_state.ships cache contained a wrong packet",
                             "Strangely, server_state.planets cache contained a wrong packet",
                             "Strangely, server_state.torpedos cache contained a wrong packet",
                             "Strangely, server_state.phasers cache contained a wrong packet",
                             "Strangely, server_state.spatial_force cache contained a wrong packet type"})
        EXPECT_TRUE(capture.contains(text)) << text;
    // A wrong entry is only logged: it neither spawns an entity nor stops the handlers of the
    // other caches, as all six messages come from one update.
    EXPECT_EQ(t.w().entity_count(), 0U);
}

// --- ships --------------------------------------------------------------------------------------------

TEST(ServerStateShips, SpawnsEachKindWithItsComponents) {
    World t;
    // Users get a frame of their own because a ship can only be created once the entity of its
    // user exists. They live on after the cache is cleared, as their lifetime of 10 s is far from
    // over.
    t.frame({player(7, 7), player(8, 7, "bob", Faction::Team2)});
    t.caches().players.clear();
    t.frame({own_ship(1, 7, {10, 20}, 0.5F), other_ship(2, 8, {30, 40}), hidden_ship(3, 8)});
    auto own = t.find<model::ship::ShipType>(1);
    auto other = t.find<model::ship::ShipType>(2);
    auto hidden = t.find<model::ship::ShipType>(3);
    ASSERT_TRUE(own && other && hidden);

    auto user7 = *t.find<model::user::Username>(7);
    // The link holds the user's entity, not the network id 7 that the packet carried.
    EXPECT_EQ(t.get<model::Link>(*own)->user, user7);
    EXPECT_EQ(t.get<engine::Name>(*own)->value, "Ship 1");
    EXPECT_EQ(*t.get<Faction>(*own), Faction::Team1);
    // The ship helpers set no faction, so Team2 can only have come from the ship's user.
    EXPECT_EQ(*t.get<Faction>(*other), Faction::Team2);
    EXPECT_EQ(*t.get<Position>(*own), (Position{10, 20}));
    EXPECT_EQ(t.get<model::moving::Direction>(*own)->value, 45.0F);
    EXPECT_EQ(t.get<model::moving::Velocity>(*own)->value, 0.5F);
    EXPECT_EQ(t.get<model::combat::KillCount>(*own)->value, 1.5F);
    EXPECT_EQ(t.get<cc::MaxVelocity>(*own)->value, 12);
    EXPECT_EQ(t.get<cc::HullPercent>(*own)->value, 70);
    EXPECT_EQ(t.get<model::ship::CloakScanner>(*own)->value, 3000);

    // One row per component, with the expected presence on the own, the other and the hidden ship.
    // A component type cannot be stored as data, so HAS wraps the check in a captureless lambda,
    // which converts to the plain function pointer kept here.
    struct Presence {
        const char* what;
        bool (*has)(engine::World&, engine::Entity);
        bool own, other, hidden;
    };
#define HAS(T) [](engine::World& w, engine::Entity e) { return w.has<T>(e); }
    const Presence table[] = {
        {"GameElement", HAS(client::ecs::game::GameElement), true, true, true},
        {"Position", HAS(Position), true, true, false},
        {"Direction", HAS(model::moving::Direction), true, true, false},
        {"Velocity", HAS(model::moving::Velocity), true, true, false},
        {"ShipStatusSet", HAS(model::shipstatus::ShipStatusSet), true, true, true},
        {"RemainingLifetime", HAS(model::RemainingLifetime), true, true, true},
        {"Armies", HAS(model::Armies), true, true, true},
        {"ShieldPercent", HAS(cc::ShieldPercent), true, true, false},
        {"Visibility", HAS(Visibility), false, true, true},
        {"OwnShipEntity", HAS(cc::OwnShipEntity), true, false, false},
        {"VelocityPercent", HAS(cc::VelocityPercent), true, false, false},
        {"EnergyPercent", HAS(cc::EnergyPercent), true, false, false},
        {"ArmiesPercent", HAS(cc::ArmiesPercent), true, false, false},
        {"Scanner", HAS(model::ship::Scanner), true, false, false},
    };
#undef HAS
    for (const Presence& row : table) {
        EXPECT_EQ(row.has(t.w(), *own), row.own) << row.what;
        EXPECT_EQ(row.has(t.w(), *other), row.other) << row.what;
        EXPECT_EQ(row.has(t.w(), *hidden), row.hidden) << row.what;
    }
    EXPECT_EQ(*t.get<Visibility>(*other), Visibility::Visible);
    EXPECT_EQ(*t.get<Visibility>(*hidden), Visibility::Hidden);
}

TEST(ServerStateShips, NewShipsThatCannotBeShownAreSkipped) {
    World t;
    t.frame({player(7, 7), player(9, 7, "unk", Faction::Unknown)});
    t.caches().players.clear();
    // A user first seen in this frame: its ship waits for a later frame.
    t.frame({player(8, 7, "late"), other_ship(1, 8, {0, 0})});
    EXPECT_FALSE(t.find<model::ship::ShipType>(1));
    // Ship 1 is not sent again: its packet is still in the ship cache, and by now user 8 has an
    // entity, so this frame creates it while the three new ships are turned down.
    t.frame({other_ship(2, 99, {0, 0}),                                                 // unknown user
             other_ship(3, 7, {0, 0}, 0, model::shipstatus::ShipStatusSet::DESTROYED),  // destroyed
             other_ship(4, 9, {0, 0})});                                                // faction Unknown
    for (std::uint32_t id : {2U, 3U, 4U}) EXPECT_FALSE(t.find<model::ship::ShipType>(id)) << id;
    EXPECT_TRUE(t.find<model::ship::ShipType>(1));
}

TEST(ServerStateShips, UpdatesBlendHideRevealAndDestroy) {
    using model::shipstatus::ShipStatusSet;
    World t;
    t.frame({player(7, 7)});
    t.caches().players.clear();
    t.frame({other_ship(1, 7, {0, 0}, 1.0F)});
    engine::Entity ship = *t.find<model::ship::ShipType>(1);
    t.caches().ships.clear();
    // The movement rule is not running here, so the entity stays at (0, 0) between packets.
    t.frame({other_ship(1, 7, {50, 0}, 1.0F)});
    // The ship is 50 away from the packet's position at speed 1, which is within the limit of 100,
    // so it moves a fifth of the way: 50 × 0.2 = 10.
    EXPECT_FLOAT_EQ(t.get<Position>(ship)->x, 10.0F);
    EXPECT_EQ(t.get<model::moving::Direction>(ship)->value, 90.0F);

    // Going out of sight keeps the entity and removes what the player may no longer know. The
    // handle taken above stays valid, and armies still follow the packet.
    t.frame({hidden_ship(1, 7)});
    EXPECT_FALSE(t.w().has<Position>(ship));
    EXPECT_FALSE(t.w().has<model::moving::Velocity>(ship));
    EXPECT_EQ(*t.get<Visibility>(ship), Visibility::Hidden);
    EXPECT_EQ(t.get<model::Armies>(ship)->value, 4);

    t.frame({other_ship(1, 7, {500, 600}, 1.0F)});  // seen again: straight from the packet
    EXPECT_EQ(*t.get<Position>(ship), (Position{500, 600}));
    EXPECT_EQ(*t.get<Visibility>(ship), Visibility::Visible);

    // Docked with the docking system's mark: the position stays the dock's.
    t.w().insert(ship, model::ship::Docked{engine::Entity::null(), 1}, Position{1, 1});
    // At speed 1 this packet is far beyond the snapping limit, so without the rule for docked
    // ships the position would jump to (900, 900). The status bits are still taken from the
    // packet.
    t.frame({other_ship(1, 7, {900, 900}, 1.0F, ShipStatusSet::DOCKED)});
    EXPECT_EQ(*t.get<Position>(ship), (Position{1, 1}));
    EXPECT_EQ(t.get<model::shipstatus::ShipStatusSet>(ship)->bits, ShipStatusSet::DOCKED);

    // Copied by value, since the component itself changes in the following frames. The 100 ms
    // below give the countdown time to act, so a lifetime that is not renewed ends up under this
    // value.
    const auto lifetime = t.get<model::RemainingLifetime>(ship)->value;
    t.app.update(100ms);
    t.frame({other_ship(1, 7, {0, 0}, 1.0F, ShipStatusSet::DESTROYED)});
    EXPECT_TRUE(t.w().has<cc::Destroyed>(ship));
    // The helper still sends a shield of 40, so the zero comes from the handling of destroyed
    // ships and not from the packet.
    EXPECT_EQ(t.get<cc::ShieldPercent>(ship)->value, 0);
    EXPECT_EQ(t.get<cc::HullPercent>(ship)->value, 0);
    EXPECT_LT(t.get<model::RemainingLifetime>(ship)->value, lifetime);  // not renewed
    EXPECT_EQ(*t.get<Position>(ship), (Position{1, 1}));
}

TEST(ServerStateShips, AClassChangeReplacesTheShip) {
    World t;
    t.frame({player(7, 7)});
    t.caches().players.clear();
    t.frame({own_ship(1, 7, {0, 0})});
    engine::Entity scout = *t.find<model::ship::ShipType>(1);
    // Old and new ship share network id 1, so the check uses the entity handle of the scout. The
    // next frame gives the handler time to create the cruiser; the test does not ask for it any
    // earlier.
    t.frame({own_ship(1, 7, {0, 0}, 0, 0, model::ship::ShipType::Cruiser)});
    EXPECT_FALSE(t.w().alive(scout));
    t.frame({own_ship(1, 7, {0, 0}, 0, 0, model::ship::ShipType::Cruiser)});
    auto cruiser = t.find<model::ship::ShipType>(1);
    ASSERT_TRUE(cruiser);
    EXPECT_EQ(*t.get<model::ship::ShipType>(*cruiser), model::ship::ShipType::Cruiser);
}

// --- planets, torpedoes, phasers, beams ------------------------------------------------------------

TEST(ServerStatePlanets, SpawnsOnceAndRefreshes) {
    World t;
    ServerPackets::Planet p;
    p.id = 4;
    p.name = "Gliese";
    p.position = {100, 200};
    p.flags = model::universe::Planet::REPAIR;
    p.faction = Faction::Neutral;
    p.armies = 3;
    engine::log::Capture capture(engine::log::Level::info);
    t.frame({ServerPackets{p}});
    auto planet = t.find<model::universe::Planet>(4);
    ASSERT_TRUE(planet);
    EXPECT_TRUE(capture.contains("Spawn new entity for planet Gliese"));
    EXPECT_EQ(t.get<engine::Name>(*planet)->value, "Planet Gliese");
    EXPECT_TRUE(t.w().has<client::ecs::game::GameElement>(*planet));
    // Planets do not expire, so silence from the server must not remove them.
    EXPECT_FALSE(t.w().has<model::RemainingLifetime>(*planet));
    p.armies = 9;
    p.faction = Faction::Team4;
    t.frame({ServerPackets{p}});
    EXPECT_EQ(t.get<model::Armies>(*planet)->value, 9);
    EXPECT_EQ(*t.get<Faction>(*planet), Faction::Team4);
    // The second packet found the existing planet by its id and updated it in place instead of
    // spawning another.
    EXPECT_EQ(t.w().entity_count(), 1U);
    EXPECT_EQ(t.caches().planets.size(), 1U);  // read, not emptied
}

TEST(ServerStateShortLived, NewOnesNeedTwoHundredMilliseconds) {
    // A null log means the message is not checked for that row. The name is only compared when the
    // entity is expected to spawn.
    struct Row {
        const char* kind;
        ServerPackets packet;
        bool spawned;
        const char* name;
        const char* log;
        engine::log::Level level;
    };
    auto phaser = [](std::uint64_t life) {
        ServerPackets::Phaser p;
        p.id = 5;
        p.lifetime = life;
        p.position = {1, 2};
        p.owner_id = 9;
        return ServerPackets{p};
    };
    auto beam = [](std::uint64_t life) {
        ServerPackets::SpatialForceBeam b;
        b.id = 6;
        b.lifetime = life;
        b.kind = packets::SpatialForceKind::Pressure;
        return ServerPackets{b};
    };
    auto torpedo = [](std::uint64_t life, bool plasma) {
        ServerPackets::Torpedo p;
        p.id = 17;
        p.lifetime = life;
        p.is_plasma = plasma;
        p.owner_ship_id = 3;
        p.faction = Faction::Team2;
        return ServerPackets{p};
    };
    using L = engine::log::Level;
    // The two phaser rows pin the border: 199 ms is ignored, 200 ms is accepted. An ignored
    // torpedo is reported as a warning, while the other kinds log at debug level. No owner exists
    // in these worlds, and the entities spawn regardless.
    const Row rows[] = {
        {"phaser 199", phaser(199), false, "", "Ignoring new phaser with short lifetime 199 to fix time glitches", L::debug},
        {"phaser 200", phaser(200), true, "Phaser 5", nullptr, L::debug},
        {"beam 150", beam(150), false, "", "Ignoring new spatial force short lifetime 150 to fix time glitches", L::debug},
        {"beam 1500", beam(1500), true, "Spatial force beam 6", nullptr, L::debug},
        {"plasma 150", torpedo(150, true), false, "", "Ignoring new Plasma with short lifetime 150 to fix time glitches",
         L::warn},
        {"torpedo 1500", torpedo(1500, false), true, "Torpedo 17", "New Torpedo arrived with lifetime 1500", L::debug},
        {"plasma 300", torpedo(300, true), true, "Plasma 17", "New Plasma arrived with lifetime 300", L::debug},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        World t;
        engine::log::Capture capture(engine::log::Level::trace);
        t.put(row.packet);
        // A step of zero length is used in place of frame so that the countdown takes nothing off,
        // which lets the lifetime be compared exactly with the packet's milliseconds below.
        t.app.update(engine::Duration::zero());
        EXPECT_EQ(t.w().entity_count(), row.spawned ? 1U : 0U);
        if (row.log) {
            bool found = false;
            // Text and level must match on the same line, so the right message at the wrong level
            // does not count.
            for (const auto& line : capture.lines()) found |= line.text == row.log && line.level == row.level;
            EXPECT_TRUE(found);
        }
        // Unlike players, ships and planets, these caches are emptied by the handlers, and ignored
        // packets are removed too. A short-lived packet is therefore handled once.
        EXPECT_TRUE(t.caches().phasers.empty() && t.caches().spatial_force.empty() && t.caches().torpedos.empty());
        if (!row.spawned) continue;
        engine::Entity e{};
        t.w().for_each_entity([&](engine::Entity x) { e = x; });
        EXPECT_EQ(t.get<engine::Name>(e)->value, row.name);
        EXPECT_TRUE(t.w().has<client::ecs::game::GameElement>(e));
        const std::uint64_t ms = std::visit([](const auto& p) -> std::uint64_t {
            // The visitor is compiled for every packet kind, including those without a lifetime.
            // The requires test discards the member access for them, and the zero is only there to
            // give them a result.
            if constexpr (requires { p.lifetime; }) return p.lifetime; else return 0;
        }, row.packet.value);
        EXPECT_EQ(t.get<model::RemainingLifetime>(e)->value, engine::Duration::from_millis(ms));
    }
}

TEST(ServerStateShortLived, LifetimeOfFifteenHundredIsOneAndAHalfSeconds) {
    // 1500 ms splits into 1 whole second and a rest of 500 ms, stored as 500,000,000 ns.
    EXPECT_EQ(model::RemainingLifetime::from_millis(1500).value, (engine::Duration{1, 500'000'000}));
}

TEST(ServerStateTorpedos, GoingOffMarksAndKeepsThePosition) {
    World t;
    ServerPackets::Torpedo p;
    p.id = 17;
    p.lifetime = 1000;
    p.position = {0, 0};
    p.velocity = 1.0F;
    p.is_plasma = true;
    t.frame({ServerPackets{p}});
    auto torpedo = t.find<model::torpedo::Torpedo>(17);
    ASSERT_TRUE(torpedo);
    EXPECT_TRUE(t.w().has<model::torpedo::Plasma>(*torpedo));
    p.position = {50, 0};
    t.frame({ServerPackets{p}});
    EXPECT_FLOAT_EQ(t.get<Position>(*torpedo)->x, 10.0F);
    // Two passes, because the server may repeat the news. The mark is removed before each packet,
    // so the second pass shows that it is set again even though the stored status was already
    // Detonated. The position stays at the blended 10 instead of snapping to 900.
    for (int i = 0; i < 2; ++i) {
        p.status = model::torpedo::TorpedoStatus::Detonated;
        p.position = {900, 900};
        t.w().remove<cc::Destroyed>(*torpedo);
        t.frame({ServerPackets{p}});
        EXPECT_TRUE(t.w().has<cc::Destroyed>(*torpedo));
        EXPECT_EQ(t.get<model::torpedo::Torpedo>(*torpedo)->status, model::torpedo::TorpedoStatus::Detonated);
        EXPECT_FLOAT_EQ(t.get<Position>(*torpedo)->x, 10.0F);
    }
    // Never created when already going off.
    p.id = 18;
    // The packet keeps its lifetime of 1000 ms, well above the minimum of 200, so its Detonated
    // status alone keeps torpedo 18 from being created.
    t.frame({ServerPackets{p}});
    EXPECT_FALSE(t.find<model::torpedo::Torpedo>(18));
}

TEST(ServerStateBeams, ChangeMarksOnlyWhenTheServerChangedSomething) {
    World t(false);  // the lifetime rule would mark every lifetime it counts down
    ServerPackets::SpatialForceBeam b;
    b.id = 6;
    b.lifetime = 1000;
    b.position = {3, 4};
    b.owner_id = 2;
    t.frame({ServerPackets{b}});
    auto beam = t.find<cc::SpatialForceBeam>(6);
    ASSERT_TRUE(beam);
    // Carries the result out of the probe system, which captures nothing. Both flags are
    // overwritten on each run, so they describe only the latest frame.
    struct Seen {
        bool beam = false, lifetime = false;
    };
    t.w().insert_resource(Seen{});
    // Runs after the handlers in the same frame.
    t.app.add_systems(engine::Update,
                      [](engine::ResMut<Seen> seen,
                         engine::Query<engine::Entity, engine::Changed<cc::SpatialForceBeam>> beams,
                         engine::Query<engine::Entity, engine::Changed<model::RemainingLifetime>,
                                       engine::Without<model::user::Username>> lifetimes) {
                          seen.get_mut().beam = !beams.empty();
                          seen.get_mut().lifetime = !lifetimes.empty();
                      });
    t.app.update(engine::Duration::zero());  // the probe's first run sees everything
    struct Row {
        const char* what;
        Position position;
        std::uint64_t lifetime;
        bool beam_changed, lifetime_changed;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each row is compared with the state the previous one left behind, so their order matters.
    // The third repeats position (5, 4) to change only the lifetime, and the fourth repeats 800 to
    // change only the position. With no countdown running, the stored 1000 still equals the packet
    // in the first row.
    const Row rows[] = {
        {"identical", {3, 4}, 1000, false, false},
        {"moved", {5, 4}, 1000, true, false},
        {"lifetime", {5, 4}, 800, false, true},
        {"NaN counts as a change", {nan, 4}, 800, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        b.position = row.position;
        b.lifetime = row.lifetime;
        t.frame({ServerPackets{b}});
        EXPECT_EQ(t.w().resource<Seen>().beam, row.beam_changed);
        EXPECT_EQ(t.w().resource<Seen>().lifetime, row.lifetime_changed);
    }
}

}  // namespace
