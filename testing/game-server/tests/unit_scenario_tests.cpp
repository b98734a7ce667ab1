// Scenario files: the parser's errors and settings, and the packets the actions build.
#include "testing/game-server/scenario.hpp"

#include <gtest/gtest.h>

using namespace game_server;
using packets::ServerPackets;

namespace {

// Checks the scenario language from text to packet: parse turns text into settings and rules, and
// build goes on to turn a single rule's action into a server packet. Both record a parser or
// builder error as a test failure, and the std::get that follows then throws, so a test never goes
// on with a half-made value. The error cases call parse_scenario directly, because there the
// message is the wanted result. No connection or clock takes part; the facts and the tick are
// passed in by hand.
Scenario parse(std::string_view text) {
    auto result = parse_scenario(text);
    if (auto* e = std::get_if<std::string>(&result)) ADD_FAILURE() << *e;
    return std::get<Scenario>(std::move(result));
}

// The line must hold exactly one rule, since only the first is built. Settings come from the same
// text, so a line without directives builds with the defaults. Facts supply the $ values, and tick
// stands for the server's current tick count.
ServerPackets build(std::string_view line, const ConnectionFacts& facts = {}, u128 tick = 0) {
    Scenario s = parse(line);
    EXPECT_EQ(s.rules.size(), 1u);
    auto built = build_packet(s.rules.at(0).action, facts, s.settings, tick);
    if (auto* e = std::get_if<std::string>(&built)) ADD_FAILURE() << *e;
    return std::get<ServerPackets>(std::move(built));
}

}  // namespace

TEST(Scenario, BadLinesNameTheLineAndTheFault) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"tick-rate 0", "line 1: tick-rate: must be 1 to 255"},
        {"tick-rate 300", "line 1: tick-rate: not a number in range: 300"},
        {"\n\nversion 1.2", "line 3: version: expected A.B.C"},
        {"pong sometimes", "line 1: pong: not a number: sometimes"},
        {"time-limit -1", "line 1: time-limit: negative time"},
        {"tick-rate 10\ntick-rate 20", "line 2: tick-rate: given twice"},
        {"flyaway", "line 1: unknown directive flyaway"},
        {"at", "line 1: at: missing seconds"},
        {"at 1", "line 1: missing action"},
        {"at 1 explode", "line 1: unknown action explode"},
        {"on Teleport player", "line 1: on: unknown client packet Teleport"},
        {"at 0 every 0 metadata", "line 1: every: the period must be positive"},
        {"at 0 every tick times 0 metadata", "line 1: times: must be at least 1"},
        {"at 0 burst 0 metadata", "line 1: burst: must be at least 1"},
        {"at 0 every 1 until metadata", "line 1: until: unknown client packet metadata"},
        {"at 0 every 1 until", "line 1: until: missing packet kind"},
        {"at 0 player colour=red", "line 1: player: unknown key colour"},
        {"at 0 player faction=Team9", "line 1: faction: unknown value Team9 (one of Team1, Team2, Team3, Team4, "
                                      "Neutral, Unknown)"},
        {"at 0 player id=-3", "line 1: id: not a number in range: -3"},
        {"at 0 player id=1 id=2", "line 1: player: key given twice: id"},
        {"at 0 player name=$nickname", "line 1: unknown value $nickname"},
        {"at 0 planet name=\"open", "line 1: unterminated quote"},
        {"at 0 raw 0", "line 1: raw: odd number of hex digits"},
        {"at 0 raw zz", "line 1: raw: not a number in range: zz"},
        {"at 0 close now", "line 1: close: unexpected word now"},
        {"at 0 silence please", "line 1: silence: takes no arguments"},
        {"at 0 server-version", "line 1: server-version: expected one version A.B.C"},
        {"at 0 torpedo plasma=maybe", "line 1: plasma: expected on or off, got maybe"},
        {"live speed=3", "line 1: live: unknown argument speed=3"},
    };
    for (const auto& c : cases) {
        auto result = parse_scenario(c.text);
        // Stops here if the text was accepted, as the next line would throw on a result that holds
        // a Scenario.
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.text;
        EXPECT_EQ(std::get<std::string>(result), c.error) << c.text;
    }
}

TEST(Scenario, SettingsRulesAndComments) {
    Scenario s = parse(R"(# a test server
tick-rate 10
tick-start 123456789012345678901234567890
version 0.5.1
universe 2000 3000
pong 0.25            # answers late
time-limit 7.5
end-on-close off
live seed=42
at 1.5 every 0.5 times 3 burst 2 message text="hi # there" faction=Team2
once Login after 0.2 player name=$name
on Refit every tick own-ship type=$ship
)");
    EXPECT_EQ(s.settings.tick_rate, 10);
    // The 30-digit start value does not fit in 64 bits and C++ has no literal for it. It is put
    // together from its first 18 digits times 10 to the 12th plus its last 12 digits.
    EXPECT_TRUE(s.settings.tick_start == static_cast<u128>(123456789012345678ull) * 1000000000000ull + 901234567890ull);
    EXPECT_EQ(s.settings.version, (packets::server_packets::ServerVersion{0, 5, 1}));
    EXPECT_EQ(s.settings.universe, (packets::server_packets::UniverseSize{2000, 3000}));
    EXPECT_TRUE(s.settings.pong);
    EXPECT_EQ(s.settings.pong_delay, 0.25);
    EXPECT_EQ(s.settings.time_limit, 7.5);
    EXPECT_FALSE(s.settings.end_on_close);
    EXPECT_TRUE(s.settings.live);
    EXPECT_EQ(s.settings.live_seed, 42u);
    ASSERT_EQ(s.rules.size(), 3u);
    EXPECT_EQ(s.rules[0].line, 10);
    EXPECT_EQ(s.rules[0].when, Rule::When::At);
    EXPECT_EQ(s.rules[0].seconds, 1.5);
    EXPECT_EQ(s.rules[0].period, 0.5);
    EXPECT_EQ(s.rules[0].times, 3u);
    EXPECT_EQ(s.rules[0].burst, 2u);
    EXPECT_EQ(s.rules[0].action.args.at("text"), "hi # there");
    EXPECT_EQ(s.rules[1].when, Rule::When::Once);
    EXPECT_EQ(s.rules[1].packet, *client_packet_index("Login"));
    EXPECT_EQ(s.rules[1].seconds, 0.2);
    EXPECT_EQ(s.rules[2].when, Rule::When::On);
    EXPECT_TRUE(s.rules[2].per_tick);
    // Shows that silent is accepted as a directive beside pong off; only the parse is checked
    // here.
    EXPECT_TRUE(std::holds_alternative<Scenario>(parse_scenario("pong off\nsilent")));
    EXPECT_FALSE(parse("pong off").settings.pong);
    // live alone raises the time limit from the default 120 seconds to 1800. A limit given in the
    // file wins even when it stands before live, so the raise must not depend on which line comes
    // last.
    EXPECT_EQ(parse("live").settings.time_limit, 1800.0);
    EXPECT_EQ(parse("time-limit 5\nlive").settings.time_limit, 5.0);
    EXPECT_EQ(parse("").settings.time_limit, 120.0);
}

TEST(Scenario, ClientPacketNamesFollowTheVariantOrder) {
    EXPECT_EQ(client_packet_name(0), "Ping");
    EXPECT_EQ(client_packet_name(6), "Login");
    EXPECT_EQ(client_packet_name(9), "Refit");
    EXPECT_EQ(client_packet_name(22), "SpatialForce");
    // Index 23 is one past the last kind, so it gives the fallback name instead of failing.
    EXPECT_EQ(client_packet_name(23), "Unknown");
    // Name and index must undo each other for all 23 kinds, because rules store a packet kind as
    // its index. A new client packet in the variant moves these numbers and the loop's bound.
    for (std::size_t i = 0; i < 23; ++i) EXPECT_EQ(client_packet_index(client_packet_name(i)), i);
}

TEST(Scenario, ActionsFillTheConnectionsFacts) {
    // Values differ from the defaults so that a $ word that was not filled in would show: user 7,
    // name ann, Team3 and Cruiser.
    ConnectionFacts facts{7, "ann", "tok", packets::server_packets::Faction::Team3,
                          packets::server_packets::ShipType::Cruiser};
    auto player = std::get<ServerPackets::Player>(
        build("at 0 player id=$user receiver=$user name=$name faction=$faction kills=101 deaths=126", facts).value);
    EXPECT_EQ(player.user_info, (packets::UserInfo{7, "ann", packets::server_packets::Faction::Team3}));
    EXPECT_EQ(player.receiver_id, 7u);
    EXPECT_EQ(player.kills_total, 101u);
    EXPECT_EQ(player.deaths_total, 126u);

    // Status is read as hexadecimal and the position accepts a sign, a fraction and an exponent,
    // so 2e3 becomes 2000. Both position values are exact in a float, which is why plain equality
    // works.
    auto ship = std::get<ServerPackets::OwnShip>(
        build("at 0 own-ship id=100 type=$ship status=0x104 x=-1.5 y=2e3 hull=40 max-velocity=12", facts).value);
    EXPECT_EQ(ship.id, 100u);
    EXPECT_EQ(ship.user_id, 7u);  // the connection's user unless given
    EXPECT_EQ(ship.shiptype, packets::server_packets::ShipType::Cruiser);
    EXPECT_EQ(ship.shipstatus, 0x104);
    EXPECT_EQ(ship.position.x, -1.5f);
    EXPECT_EQ(ship.position.y, 2000.0f);
    EXPECT_EQ(ship.hull_percent, 40);
    EXPECT_EQ(ship.max_velocity, 12);

    // Only the width is given, so the height stays at the default 10000 and the rate at the
    // default 64. The tick count comes from the 4242 passed to build.
    auto meta = std::get<ServerPackets::Metadata>(build("at 0 metadata width=500", facts, 4242).value);
    EXPECT_TRUE(meta.tick_count == 4242);
    EXPECT_EQ(meta.tick_rate, 64);
    EXPECT_EQ(meta.universe_size, (packets::server_packets::UniverseSize{500, 10000}));
    // Keys on the action win over both the settings and the current tick: tick=99 replaces the 0
    // that build passes by default.
    auto fixed = std::get<ServerPackets::Metadata>(build("at 0 metadata tick=99 tick-rate=10 version=1.2.3").value);
    EXPECT_TRUE(fixed.tick_count == 99);
    EXPECT_EQ(fixed.tick_rate, 10);
    EXPECT_EQ(fixed.version, (packets::server_packets::ServerVersion{1, 2, 3}));

    auto torpedo = std::get<ServerPackets::Torpedo>(
        build("at 0 torpedo id=5 lifetime=1500 status=Exploded plasma=on faction=Team4 owner=100").value);
    EXPECT_EQ(torpedo.status, packets::server_packets::TorpedoStatus::Exploded);
    EXPECT_TRUE(torpedo.is_plasma);
    EXPECT_EQ(torpedo.lifetime, 1500u);
    auto beam = std::get<ServerPackets::SpatialForceBeam>(build("at 0 beam id=3 kind=Pressure lifetime=300").value);
    EXPECT_EQ(beam.kind, packets::SpatialForceKind::Pressure);
    auto refusal = std::get<ServerPackets::ServerVersion>(build("at 0 server-version 0.5.0").value);
    EXPECT_EQ(refusal.version, (packets::server_packets::ServerVersion{0, 5, 0}));
    // Two layers of escaping meet here. The C++ literal leaves a backslash before each inner quote
    // in the scenario text, and the parser then drops the backslash and keeps the quote.
    auto planet = std::get<ServerPackets::Planet>(build("at 0 planet id=9 name=\"New \\\"Earth\\\"\" flags=0x18").value);
    EXPECT_EQ(planet.name, "New \"Earth\"");
    EXPECT_EQ(planet.flags, 0x18);
}

TEST(Scenario, RawBytesAndControlActions) {
    // Raw bytes may be written with spaces between the pairs, and each pair becomes one byte.
    // Rules keep the order of the lines, so index 2 is the close on the third line.
    Scenario s = parse("at 0 raw 0d ff\nat 0 raw 00 01 02 03\nat 1 close code=7\nat 2 silence\nat 3 end");
    EXPECT_EQ(s.rules[0].action.kind, Action::Kind::Raw);
    EXPECT_EQ(s.rules[0].action.bytes, (std::vector<std::uint8_t>{0x0d, 0xff}));
    EXPECT_EQ(s.rules[1].action.bytes, (std::vector<std::uint8_t>{0, 1, 2, 3}));
    EXPECT_EQ(s.rules[2].action.kind, Action::Kind::Close);
    // Arguments are stored as text, so the code is still the string 7 after parsing.
    EXPECT_EQ(s.rules[2].action.args.at("code"), "7");
    EXPECT_EQ(s.rules[3].action.kind, Action::Kind::Silence);
    EXPECT_EQ(s.rules[4].action.kind, Action::Kind::End);
}
