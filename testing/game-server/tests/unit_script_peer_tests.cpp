// The scenario player under a manual clock, with in-memory connections.
#include "testing/game-server/script_peer.hpp"

#include <gtest/gtest.h>

using namespace game_server;
using packets::ClientPackets;
using packets::ServerPackets;

namespace {

// Plays scenarios to recorded connections and checks what was sent and when. A Harness parses the
// text, connect makes a FakePeer and announces it, and receive encodes a client packet and hands
// it to the player. Timed answers go out when the test calls poll, so each test follows a packet
// with a poll at the time it wants to look at. FakePeer keeps the raw datagrams and decodes them
// on request, and it remembers the close code in place of ending a real connection.
struct FakePeer : testing_quic::QuicServer::Peer {
    std::uint64_t number = 1;
    std::vector<std::vector<std::uint8_t>> sent;
    std::optional<std::uint64_t> closed_with;
    std::uint64_t id() const override { return number; }
    void send(std::span<const std::uint8_t> p) override { sent.emplace_back(p.begin(), p.end()); }
    void close(std::uint64_t code) override { closed_with = code; }
    std::uint64_t datagrams_received() const override { return 0; }

    // Decodes the whole record anew on each call. A datagram that does not decode fails the test,
    // so tests that send raw bytes look at sent instead.
    std::vector<ServerPackets> packets() const {
        std::vector<ServerPackets> out;
        for (const auto& p : sent) {
            auto d = packets::decode_server_packet(p);
            EXPECT_TRUE(d.ok());
            if (d) out.push_back(*d);
        }
        return out;
    }
    // Picks the packets of one type and keeps their order of sending, so an index into the result
    // means first, second and so on.
    template <class T>
    std::vector<T> of() const {
        std::vector<T> out;
        for (const auto& p : packets())
            if (auto* v = std::get_if<T>(&p.value)) out.push_back(*v);
        return out;
    }
};

// The peers are declared before the player because the player's lookup reads them through this. A
// map keeps its elements in place, so a reference returned by connect stays valid when another
// client is added.
struct Harness {
    Record record;
    std::map<std::uint64_t, FakePeer> peers;
    ScriptPeer peer;

    explicit Harness(std::string_view text)
        : peer(
              [&] {
                  auto s = parse_scenario(text);
                  if (auto* e = std::get_if<std::string>(&s)) ADD_FAILURE() << *e;
                  return std::get<Scenario>(std::move(s));
              }(),
              record,
              [this](std::uint64_t id) -> testing_quic::QuicServer::Peer* {
                  auto it = peers.find(id);
                  // An unknown or closed connection gives null, which tells the player there is
                  // nobody to send to. The test is whether a code was stored, so closing with code
                  // 0 counts as well.
                  return it == peers.end() || it->second.closed_with ? nullptr : &it->second;
              }) {}

    // The number is set before connected is called, so that the player sees the right id from the
    // start.
    FakePeer& connect(std::uint64_t id, double now) {
        FakePeer& p = peers[id];
        p.number = id;
        peer.connected(p, now);
        return p;
    }
    // Only delivers the packet; what it triggers is seen after the next poll.
    void receive(FakePeer& p, ClientPackets packet, double now) {
        std::vector<std::uint8_t> bytes;
        encode(packet, bytes);
        peer.datagram(p, bytes, now);
    }
};

ClientPackets login(std::string name) { return {ClientPackets::Login{std::move(name), "token", {0, 4, 0}}}; }

}  // namespace

TEST(ScriptPeer, PongsEchoPingsAtOnceLateOrNever) {
    struct Case {
        const char* setting;
        double reply_after;  // negative: never
    };
    // The three cases are an immediate pong, one half a second late, and none at all.
    for (const Case c : {Case{"", 0.0}, Case{"pong 0.5", 0.5}, Case{"pong off", -1.0}}) {
        Harness h(c.setting);
        FakePeer& p = h.connect(1, 10.0);
        h.receive(p, {ClientPackets::Ping{1.25}}, 10.0);
        h.peer.poll(10.0);
        // With a delay of 0.5 and a ping at 10.0, nothing may be sent at 10.0 or 10.25, and the
        // pong is there at 10.5.
        if (c.reply_after > 0) {
            EXPECT_TRUE(p.sent.empty()) << c.setting;
            h.peer.poll(10.0 + c.reply_after / 2);
            EXPECT_TRUE(p.sent.empty()) << c.setting;
            h.peer.poll(10.0 + c.reply_after);
        }
        auto pongs = p.of<ServerPackets::Pong>();
        if (c.reply_after < 0) {
            EXPECT_TRUE(pongs.empty()) << c.setting;
        } else {
            ASSERT_EQ(pongs.size(), 1u) << c.setting;
            EXPECT_EQ(pongs[0].value, 1.25);
        }
    }
}

TEST(ScriptPeer, MetadataEveryTickCarriesTheServerTickCount) {
    Harness h("tick-rate 8\ntick-start 100\nat 0 every tick metadata");
    FakePeer& p = h.connect(1, 2.0);
    // Polled in the middle of each tick period: 2.0625, 2.1875...
    for (int i = 0; i < 8; ++i) h.peer.poll(2.0 + (2 * i + 1) / 16.0);
    auto meta = p.of<ServerPackets::Metadata>();
    ASSERT_EQ(meta.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        // The client joins at 2.0 seconds, when 2 times 8 = 16 ticks have already passed. The
        // first poll at 2.0625 is 16.5 periods in, so it carries 100 + 16 = 116, and the eighth
        // carries 123. The count thus belongs to the server and does not start with the
        // connection.
        EXPECT_TRUE(meta[i].tick_count == static_cast<u128>(100 + 16 + i)) << i;
        EXPECT_EQ(meta[i].tick_rate, 8);
    }
}

TEST(ScriptPeer, TriggersFollowTheClientsPackets) {
    Harness h(R"(once Login player id=$user receiver=$user name=$name faction=Neutral
on JoinTeam after 0.5 player name=$name faction=$faction
on Refit every 1 times 2 own-ship id=100 type=$ship)");
    FakePeer& p = h.connect(3, 0.0);
    h.receive(p, login("ann"), 1.0);
    h.peer.poll(1.0);
    h.receive(p, login("bob"), 1.0);  // once: no second answer
    h.peer.poll(1.0);
    auto players = p.of<ServerPackets::Player>();
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(players[0].user_info, (packets::UserInfo{3, "ann", packets::server_packets::Faction::Neutral}));
    EXPECT_EQ(players[0].receiver_id, 3u);

    h.receive(p, {ClientPackets::JoinTeam{packets::server_packets::Faction::Team2}}, 2.0);
    // The JoinTeam at 2.0 is answered 0.5 later, so 2.4 is still too early and 2.5 is the first
    // time it may appear.
    h.peer.poll(2.4);
    EXPECT_EQ(p.of<ServerPackets::Player>().size(), 1u);
    h.peer.poll(2.5);
    ASSERT_EQ(p.of<ServerPackets::Player>().size(), 2u);
    EXPECT_EQ(p.of<ServerPackets::Player>()[1].user_info.faction, packets::server_packets::Faction::Team2);
    EXPECT_EQ(p.of<ServerPackets::Player>()[1].user_info.name, "bob");  // the last Login's name

    // A repeating rule starts over with each trigger and stops after its count.
    h.receive(p, {ClientPackets::Refit{packets::server_packets::ShipType::Destroyer}}, 3.0);
    h.peer.poll(3.0);
    // The first Refit sends at 3.0 and would send again at 4.0. This one restarts the rule, so the
    // ships go out at 3.5 and 4.5 and the 4.0 poll sends nothing. Its two times are then used up,
    // which leaves 5.5 and 6.5 silent and makes three ships in all.
    h.receive(p, {ClientPackets::Refit{packets::server_packets::ShipType::Starbase}}, 3.5);
    for (double t : {3.5, 4.0, 4.5, 5.5, 6.5}) h.peer.poll(t);
    auto ships = p.of<ServerPackets::OwnShip>();
    ASSERT_EQ(ships.size(), 3u);
    EXPECT_EQ(ships[0].shiptype, packets::server_packets::ShipType::Destroyer);
    EXPECT_EQ(ships[1].shiptype, packets::server_packets::ShipType::Starbase);
    EXPECT_EQ(ships[2].shiptype, packets::server_packets::ShipType::Starbase);
    EXPECT_EQ(ships[2].user_id, 3u);
}

TEST(ScriptPeer, RepetitionsStopOnTheirUntilPacketAndStartAgainOnTheirTrigger) {
    Harness h(R"(on Refit every 1 until Detonate own-ship id=100 type=$ship
on Detonate every 1 times 2 own-ship id=100 status=0x100)");
    FakePeer& p = h.connect(1, 0.0);
    h.receive(p, {ClientPackets::Refit{packets::server_packets::ShipType::Cruiser}}, 1.0);
    for (double t : {1.0, 2.0, 3.0}) h.peer.poll(t);
    ASSERT_EQ(p.of<ServerPackets::OwnShip>().size(), 3u);
    // The same packet ends the first rule and starts the second. The second sends at 3.5 and 4.5;
    // a first rule still running would add a ship at 4.0.
    h.receive(p, {ClientPackets::Detonate{}}, 3.5);
    for (double t : {3.5, 4.0, 4.5, 5.5, 6.5}) h.peer.poll(t);
    auto ships = p.of<ServerPackets::OwnShip>();
    ASSERT_EQ(ships.size(), 5u);  // the live rule stopped; the destroyed one ran its two times
    EXPECT_EQ(ships[3].shipstatus, 0x100);
    EXPECT_EQ(ships[4].shipstatus, 0x100);
    // Being stopped by its until packet does not use up an on rule: the next Refit sets it going
    // again.
    h.receive(p, {ClientPackets::Refit{packets::server_packets::ShipType::Scout}}, 7.0);
    h.peer.poll(7.0);
    ASSERT_EQ(p.of<ServerPackets::OwnShip>().size(), 6u);
    EXPECT_EQ(p.of<ServerPackets::OwnShip>()[5].shiptype, packets::server_packets::ShipType::Scout);
}

TEST(ScriptPeer, BurstsSilenceCloseAndEnd) {
    // The burst sends its four copies in one poll. The single byte is not a full packet, which
    // shows that raw data goes out as written.
    Harness h("at 1 burst 4 raw 0d\nat 2 silence\nend-on-close off");
    FakePeer& p = h.connect(1, 0.0);
    h.peer.poll(1.0);
    ASSERT_EQ(p.sent.size(), 4u);
    EXPECT_EQ(p.sent[0], std::vector<std::uint8_t>{0x0d});
    EXPECT_FALSE(packets::decode_server_packet(p.sent[0]).ok());
    h.peer.poll(2.0);
    h.receive(p, {ClientPackets::Ping{3.0}}, 3.0);
    h.peer.poll(3.0);
    EXPECT_EQ(p.sent.size(), 4u);  // silent: not even a pong

    Harness closing("at 1 close code=7\nat 1.5 message text=late\nat 2 end");
    FakePeer& q = closing.connect(1, 0.0);
    closing.peer.poll(1.0);
    EXPECT_EQ(q.closed_with, 7u);
    closing.peer.poll(1.5);
    EXPECT_TRUE(q.sent.empty());  // a closed connection gets nothing
    // The player is never told through closed() that the client left, so the script's own close
    // does not finish the run. The end action does, once it is polled at 2.0.
    EXPECT_FALSE(closing.peer.finished(1.9));
    closing.peer.poll(2.0);
    EXPECT_TRUE(closing.peer.finished(2.0));
}

TEST(ScriptPeer, EndsAfterTheLastClientLeftOrTheTimeLimit) {
    struct Case {
        const char* text;
        bool after_close;
    };
    // Both cases see the same two clients come and go, and only the end-on-close setting differs.
    for (const Case c : {Case{"time-limit 50", true}, Case{"time-limit 50\nend-on-close off", false}}) {
        Harness h(c.text);
        EXPECT_FALSE(h.peer.finished(1.0)) << c.text;  // nobody has come yet
        FakePeer& a = h.connect(1, 1.0);
        FakePeer& b = h.connect(2, 1.0);
        h.peer.closed(a, 2.0);
        // One client is still connected, so the run goes on under either setting.
        EXPECT_FALSE(h.peer.finished(2.0)) << c.text;
        h.peer.closed(b, 3.0);
        EXPECT_EQ(h.peer.finished(3.0), c.after_close) << c.text;
        // The limit is reached at exactly 50.0 and counts from time 0, not from the first
        // connection at 1.0.
        EXPECT_TRUE(h.peer.finished(50.0)) << c.text;
    }
}
