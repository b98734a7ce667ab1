// The sample scenarios beside the server parse, and the log-in road one leads a client from the
// log-in to its own ship.
#include "testing/game-server/script_peer.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace game_server;
using packets::ClientPackets;
using packets::ServerPackets;

namespace {

// Runs the sample scenarios through the real parser and plays one of them to a client held in
// memory. Text goes from file to parse_scenario to ScriptPeer, which sends its answers to a Peer
// that decodes and keeps them for the checks. Time is a plain number passed in by the test, so
// four seconds of play take no real waiting.
const std::filesystem::path kDir = std::filesystem::path(VORNA_SOURCE_DIR) / "testing/game-server/scenarios";

std::string read(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Keeps only packets that decode, so the checks see what a client could read. The fixed id 1 is
// also the user id expected in the own ship further down.
struct Peer : testing_quic::QuicServer::Peer {
    std::vector<ServerPackets> sent;
    std::uint64_t id() const override { return 1; }
    void send(std::span<const std::uint8_t> p) override {
        auto d = packets::decode_server_packet(p);
        if (d) sent.push_back(*d);
    }
    void close(std::uint64_t) override {}
    std::uint64_t datagrams_received() const override { return 0; }
};

}  // namespace

TEST(SampleScenarios, EveryOneParses) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kDir)) {
        auto parsed = parse_scenario(read(entry.path()));
        EXPECT_TRUE(std::holds_alternative<Scenario>(parsed))
            << entry.path() << ": " << (std::holds_alternative<std::string>(parsed) ? std::get<std::string>(parsed) : "");
        ++count;
    }
    // An empty folder would run no check in the loop and pass, so at least one entry is required.
    EXPECT_GT(count, 0);
}

TEST(SampleScenarios, LogInRoadGivesTheOwnUserTeamAndShip) {
    Record record;
    Peer peer;
    ScriptPeer script(std::get<Scenario>(parse_scenario(read(kDir / "login-road.txt"))), record,
                      [&](std::uint64_t) { return &peer; });
    // Encodes the packet as a client would, then polls at the same time so that answers due at
    // once are sent before the next packet.
    auto feed = [&](ClientPackets p, double now) {
        std::vector<std::uint8_t> bytes;
        encode(p, bytes);
        script.datagram(peer, bytes, now);
        script.poll(now);
    };
    script.connected(peer, 0.0);
    feed({ClientPackets::Login{"ann", "tok", {0, 4, 0}}}, 0.1);
    feed({ClientPackets::JoinTeam{packets::server_packets::Faction::Team4}}, 0.2);
    feed({ClientPackets::Refit{packets::server_packets::ShipType::Assault}}, 0.3);
    for (double t = 0.3; t < 4.0; t += 0.05) script.poll(t);

    bool own_user = false, own_in_team = false, own_ship = false, others = false, weapons = false;
    for (const auto& p : peer.sent) {
        if (auto* u = std::get_if<ServerPackets::Player>(&p.value); u && u->user_info.id == u->receiver_id) {
            own_user = true;
            if (u->user_info.faction == packets::server_packets::Faction::Team4) own_in_team = true;
        }
        // Each own ship overwrites the flag, so the last one sent decides; the other flags stay
        // set once raised.
        if (auto* s = std::get_if<ServerPackets::OwnShip>(&p.value))
            own_ship = s->user_id == 1 && s->shiptype == packets::server_packets::ShipType::Assault;
        if (std::holds_alternative<ServerPackets::OtherShip>(p.value)) others = true;
        if (std::holds_alternative<ServerPackets::Torpedo>(p.value)) weapons = true;
    }
    EXPECT_TRUE(own_user);
    EXPECT_TRUE(own_in_team);
    EXPECT_TRUE(own_ship);
    EXPECT_TRUE(others);
    EXPECT_TRUE(weapons);
}
