// The game-server program driven over real QUIC by the engine's client: scenarios, the record,
// the port file, ending by itself.
#include "engine/app/testing.hpp"
#include "engine/net/quic/quic.hpp"
#include "packets/client_packets.hpp"
#include "packets/server_packets.hpp"
#include "testing/process.hpp"
#include "testing/tls/tls.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

using namespace engine;
using namespace engine::net;
using packets::ClientPackets;
using packets::ServerPackets;

namespace {

// Runs the game-server program as a child process, drives it with an engine app that has the QUIC
// plugin, and checks both what the client decoded and what the server recorded. Server writes the
// scenario into a temporary directory, starts the child and reads its port; Client gathers
// connection events and decoded packets while its app updates. Waiting for something on the client
// therefore has to go through until, which updates the app, while waiting on the child or the
// record needs only eventually. The record is JSON lines, read afresh at each look.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vorna-gs-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so afterwards tmpl holds the real directory
        // name.
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code form reports a failed removal instead of throwing, which would end the
        // program if it escaped a destructor.
        std::filesystem::remove_all(path, ec);
    }
    // Writes a file only when there is text. With no text it just returns the path, which is how
    // the record and port files get a place for the server to create them.
    std::string file(const std::string& name, const std::string& text = {}) const {
        auto p = (path / name).string();
        if (!text.empty()) std::ofstream(p) << text;
        return p;
    }
};

// Polls until the condition holds; generous deadline, no assumption about speed.
template <class F>
bool eventually(F&& done, std::chrono::seconds limit = std::chrono::seconds(25)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so it runs at least once, even with a zero limit.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The constructor relies on members being initialised in the order declared: record is set before
// the lambda puts it on the command line, and child is running before port is read from its first
// output line. Reordering the fields would break this.
struct Server {
    // Held by reference, so the directory must outlive the server; the fixture's own member does.
    TempDir& dir;
    std::string record;
    testing_process::Child child;
    std::uint16_t port;
    Server(const testing_tls::TestCerts& certs, TempDir& d, const std::string& scenario,
           std::vector<std::string> extra = {})
        : dir(d),
          record(d.file("record.jsonl")),
          child([&] {
              std::vector<std::string> argv{VORNA_GAME_SERVER, "--cert",   certs.chain, "--key", certs.key,
                                            "--scenario",      d.file("scenario.txt", scenario + "\n"),
                                            "--record",        record};
              argv.insert(argv.end(), extra.begin(), extra.end());
              return argv;
          }()),
          port(static_cast<std::uint16_t>(std::stoi(child.read_line()))) {}

    // Parses the whole file again on each call, so polling it sees new lines. A record that does
    // not exist yet gives an empty list.
    std::vector<nlohmann::json> lines() const {
        std::vector<nlohmann::json> out;
        std::ifstream in(record);
        std::string line;
        while (std::getline(in, line))
            if (!line.empty()) out.push_back(nlohmann::json::parse(line));
        return out;
    }
    // Keeps the datagram lines of one kind, in record order. Using value with a default lets lines
    // that have no kind simply fail to match.
    std::vector<nlohmann::json> datagrams(const std::string& kind) const {
        std::vector<nlohmann::json> out;
        for (auto& l : lines())
            if (l["event"] == "datagram" && l.value("kind", "") == kind) out.push_back(l);
        return out;
    }
};

// An app with the QUIC plugin that decodes what the server sends.
struct Client {
    // The systems added in the constructor capture this, so a Client must not be copied or moved
    // once built.
    App app = engine::testing::headless_app();
    bool established = false, lost = false;
    std::string failed;
    std::vector<ServerPackets> received;
    int errors = 0;

    Client() {
        app.add_plugins(QuicPlugin{});
        // Turns connection messages into plain flags that tests can poll. A failure is known by
        // failed being non-empty, so it keeps the error text rather than a flag.
        app.add_systems(Update, [this](MessageReader<ConnectionEstablished> e, MessageReader<ConnectionFailed> f,
                                       MessageReader<ConnectionLost> l) {
            for ([[maybe_unused]] const auto& m : e.read()) established = true;
            for (const auto& m : f.read()) failed = m.error;
            for ([[maybe_unused]] const auto& m : l.read()) lost = true;
        });
        // Takes in whatever has arrived in each update, until receive has nothing more. A payload
        // that does not decode adds to errors and the loop goes on, so bad packets can be counted
        // among good ones.
        app.add_systems(PostUpdate, [this](ResMut<QuicClient> client) {
            auto decode = [](std::span<const std::uint8_t> p) -> Decoded<ServerPackets> {
                auto d = packets::decode_server_packet(p);
                if (!d) return DecodeError{d.error().message()};
                return *d;
            };
            while (auto r = client.get_mut().receive<ServerPackets>(decode)) {
                if (auto* v = std::get_if<ServerPackets>(&*r)) received.push_back(*v);
                else ++errors;
            }
        });
    }
    QuicClient& quic() { return *app.world().get_resource_mut<QuicClient>(); }
    // Makes the new connection and its channel 0 the defaults, which lets send pass bytes without
    // naming either. A failed ASSERT here leaves only this helper, not the test that called it.
    void open(const char* ip, std::uint16_t port) {
        auto id = quic().open(QuicConfig::for_server(*IpAddress::parse(ip), port));
        ASSERT_TRUE(std::holds_alternative<ConnectionId>(id));
        quic().set_default_connection(std::get<ConnectionId>(id));
        quic().set_default_channel(std::get<ConnectionId>(id), 0);
    }
    void send(const ClientPackets& packet) {
        std::vector<std::uint8_t> bytes;
        encode(packet, bytes);
        ASSERT_FALSE(quic().send(bytes));
    }
    template <class F>
    bool until(F&& done, std::chrono::seconds limit = std::chrono::seconds(25)) {
        return eventually(
            [&] {
                // Each poll runs a full app update first, so the condition sees what that update
                // brought in. Without it neither events nor packets would reach the fields above.
                app.update();
                return done();
            },
            limit);
    }
    template <class T>
    std::vector<T> of() const {
        // Returns copies in order of arrival, so a result stays valid while later updates make
        // received grow.
        std::vector<T> out;
        for (const auto& p : received)
            if (auto* v = std::get_if<T>(&p.value)) out.push_back(*v);
        return out;
    }
};

class GameServer : public ::testing::Test {
protected:
    // Set before the test body creates a client, and removed afterwards so that the path to this
    // test's certificate does not carry over to the next one.
    void SetUp() override { setenv("SSL_CERT_FILE", certs.ca.c_str(), 1); }
    void TearDown() override { unsetenv("SSL_CERT_FILE"); }
    testing_tls::TestCerts certs;
    TempDir dir;
};

}  // namespace

TEST_F(GameServer, LogInRoadIsAnsweredAndRecordedThenTheServerEndsWhenTheClientLeaves) {
    for (const char* ip : {"127.0.0.1", "::1"}) {
        // Each scenario line ties a client packet to a reply: Login gives the first Player,
        // JoinTeam a second one with the chosen faction, Refit the own ship. Both passes of the
        // loop share one record path, so finding a single login in the second pass also shows that
        // the server starts the file afresh.
        Server server(certs, dir, R"(at 0 every tick metadata
once Login player id=$user receiver=$user name=$name faction=Neutral
on JoinTeam player id=$user receiver=$user name=$name faction=$faction
on Refit own-ship id=100 type=$ship hull=100)",
                      std::string(ip) == "::1" ? std::vector<std::string>{"--ipv6"} : std::vector<std::string>{});
        Client client;
        client.open(ip, server.port);
        // Waiting for either outcome lets a refused connection fail at once with its error, not
        // after the full time limit.
        ASSERT_TRUE(client.until([&] { return client.established || !client.failed.empty(); })) << ip;
        ASSERT_TRUE(client.failed.empty()) << client.failed;
        // The scenario has no line for Ping, so the single Pong checked below is the server's own
        // answer.
        client.send({ClientPackets::Ping{0.5}});
        client.send({ClientPackets::Login{"ann", "token-1", {0, 4, 0}}});
        ASSERT_TRUE(client.until([&] { return !client.of<ServerPackets::Player>().empty(); })) << ip;
        client.send({ClientPackets::JoinTeam{packets::server_packets::Faction::Team3}});
        client.send({ClientPackets::Refit{packets::server_packets::ShipType::Cruiser}});
        ASSERT_TRUE(client.until([&] {
            return client.of<ServerPackets::Player>().size() == 2 && !client.of<ServerPackets::OwnShip>().empty();
        })) << ip;
        // Several metadata packets are needed so that the tick count can be seen to rise between
        // the first and the last.
        ASSERT_TRUE(client.until([&] { return client.of<ServerPackets::Metadata>().size() >= 3; }));
        EXPECT_EQ(client.errors, 0);

        auto players = client.of<ServerPackets::Player>();
        EXPECT_EQ(players[0].user_info, (packets::UserInfo{1, "ann", packets::server_packets::Faction::Neutral}));
        EXPECT_EQ(players[1].user_info.faction, packets::server_packets::Faction::Team3);
        EXPECT_EQ(client.of<ServerPackets::OwnShip>()[0].shiptype, packets::server_packets::ShipType::Cruiser);
        ASSERT_EQ(client.of<ServerPackets::Pong>().size(), 1u);
        EXPECT_EQ(client.of<ServerPackets::Pong>()[0].value, 0.5);
        auto meta = client.of<ServerPackets::Metadata>();
        EXPECT_EQ(meta[0].tick_rate, 64);
        EXPECT_TRUE(meta.back().tick_count > meta[0].tick_count);

        // The record: the exact log-in bytes, decoded fields, in order after the connection.
        auto logins = server.datagrams("Login");
        ASSERT_EQ(logins.size(), 1u);
        // Compares the raw payload, so a change in the client's encoding shows up even if the
        // server still decodes it.
        EXPECT_EQ(logins[0]["bytes"], "0603616e6e07746f6b656e2d31000400");
        EXPECT_EQ(logins[0]["packet"]["username"], "ann");
        EXPECT_EQ(logins[0]["packet"]["game_token"], "token-1");
        EXPECT_EQ(logins[0]["packet"]["version"], nlohmann::json({0, 4, 0}));
        EXPECT_EQ(server.datagrams("JoinTeam").at(0)["packet"]["faction"], "Team3");
        EXPECT_EQ(server.datagrams("Refit").at(0)["packet"]["ship_type"], "Cruiser");
        EXPECT_EQ(server.datagrams("Ping").at(0)["packet"]["value"], 0.5);
        EXPECT_EQ(server.lines().at(0)["event"], "connected");

        // The client leaves: the server records it and ends by itself.
        for (auto id : client.quic().connection_ids()) client.quic().close(id);
        ASSERT_TRUE(eventually([&] { return server.child.exited(); })) << ip;
        EXPECT_EQ(server.child.exit_code(), 0);
        // Its closing line counts what went each way: every datagram the client sent arrived, and
        // at least as many went out as the client took in before it left; none was left waiting.
        const nlohmann::json closed = server.lines().back();
        EXPECT_EQ(closed["event"], "closed");
        std::size_t client_sent = 0;
        // The comparison adds 1 for each datagram line. Ping, Login, JoinTeam and Refit were sent
        // once each, so the sum should be 4.
        for (const auto& line : server.lines()) client_sent += line["event"] == "datagram";
        EXPECT_EQ(closed["datagrams_received"], client_sent);
        // Not an equality, because the server may have sent more metadata after the client's last
        // update.
        EXPECT_GE(closed["datagrams_sent"].get<std::size_t>(), client.received.size());
        EXPECT_EQ(closed["datagrams_waiting"], 0);
    }
}

TEST_F(GameServer, MalformedPayloadsVersionRefusalAndClose) {
    // The delays put the replies in order: the burst at once, then the truncated packet, the
    // version and last the close, so the earlier ones have time to arrive before the connection
    // goes.
    Server server(certs, dir, R"(once Login burst 5 raw 0d
once Login after 0.1 raw 00 01 02
once Login after 0.2 server-version 0.5.0
once Login after 0.3 close code=3)");
    Client client;
    client.open("127.0.0.1", server.port);
    ASSERT_TRUE(client.until([&] { return client.established; }));
    client.send({ClientPackets::Login{"bob", "", {0, 4, 0}}});
    // The loss marks the end of the script, and the app is not updated after it, so the counts
    // below are final.
    ASSERT_TRUE(client.until([&] { return client.lost; }));
    EXPECT_EQ(client.errors, 6);  // five unknown variants and one truncated pong
    ASSERT_EQ(client.of<ServerPackets::ServerVersion>().size(), 1u);
    EXPECT_EQ(client.of<ServerPackets::ServerVersion>()[0].version, (packets::server_packets::ServerVersion{0, 5, 0}));
    ASSERT_TRUE(eventually([&] { return server.child.exited(); }));
}

TEST_F(GameServer, ClientPayloadThatDoesNotDecodeIsRecordedWithItsError) {
    Server server(certs, dir, "end-on-close off");
    Client client;
    client.open("127.0.0.1", server.port);
    ASSERT_TRUE(client.until([&] { return client.established; }));
    // Sent as raw bytes because send on the Client takes only well-formed packets. The SetSpeed
    // after it shows that the server goes on decoding once a payload has failed.
    ASSERT_FALSE(client.quic().send(std::vector<std::uint8_t>{0x17}));
    client.send({ClientPackets::SetSpeed{{4.0f}}});
    ASSERT_TRUE(eventually([&] { return !server.datagrams("SetSpeed").empty(); }));
    std::vector<nlohmann::json> bad;
    for (auto& l : server.lines())
        if (l.contains("error")) bad.push_back(l);
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(bad[0]["bytes"], "17");
    EXPECT_FALSE(bad[0]["error"].get<std::string>().empty());
    EXPECT_EQ(server.datagrams("SetSpeed")[0]["packet"]["value"], 4.0);
}

TEST_F(GameServer, PortFileTimeLimitAndBadScenario) {
    {
        // The block ends this server before the next one starts. The port file is read as soon as
        // the constructor returns, so the server must have written it by the time it prints its
        // port.
        Server server(certs, dir, "at 0 every tick metadata", {"--port-file", dir.file("port"), "--time-limit", "0.5"});
        std::ifstream in(dir.file("port"));
        std::string port;
        std::getline(in, port);
        EXPECT_EQ(port, std::to_string(server.port));
        ASSERT_TRUE(eventually([&] { return server.child.exited(); }));  // nobody came: the time limit ends it
        EXPECT_EQ(server.child.exit_code(), 0);
    }
    // Started without the Server helper, which would try to read a port number from a program that
    // is expected to stop at its scenario. The unknown command must give exit code 2, distinct
    // from the 0 of a normal end.
    testing_process::Child bad({VORNA_GAME_SERVER, "--cert", certs.chain, "--key", certs.key, "--scenario",
                                dir.file("bad.txt", "at 1 fly\n")});
    ASSERT_TRUE(eventually([&] { return bad.exited(); }));
    EXPECT_EQ(bad.exit_code(), 2);
}

TEST_F(GameServer, SilentServerNeverCompletesAHandshake) {
    Server server(certs, dir, "silent\ntime-limit 30");
    Client client;
    client.open("127.0.0.1", server.port);
    // Here running out of time is the passing result. The app is updated for the whole two
    // seconds, so the client does keep trying, and the empty record shows that no connection was
    // noted either.
    EXPECT_FALSE(client.until([&] { return client.established || !client.failed.empty(); }, std::chrono::seconds(2)));
    EXPECT_TRUE(server.lines().empty());
}

TEST_F(GameServer, LiveMatchFliesTheOwnShipAmongComputerShips) {
    // The "sent" lines gathered at the end of the test go with the --record-sent option.
    Server server(certs, dir, "live seed=3\ntime-limit 60", {"--record-sent"});
    Client client;
    client.open("127.0.0.1", server.port);
    ASSERT_TRUE(client.until([&] { return client.established; }));
    client.send({ClientPackets::Login{"ann", "tok", {0, 4, 0}}});
    client.send({ClientPackets::JoinTeam{packets::server_packets::Faction::Team1}});
    client.send({ClientPackets::Refit{packets::server_packets::ShipType::Scout}});
    client.send({ClientPackets::SetSpeed{{6.0f}}});
    client.send({ClientPackets::Ping{1.0}});
    // Waits on the latest own-ship report, since the ship needs time to gain speed after SetSpeed;
    // a velocity above 1 shows the command took effect.
    ASSERT_TRUE(client.until([&] {
        auto own = client.of<ServerPackets::OwnShip>();
        return !own.empty() && own.back().velocity > 1.0f && !client.of<ServerPackets::OtherShip>().empty() &&
               client.of<ServerPackets::Planet>().size() >= 11;
    }));
    EXPECT_EQ(client.errors, 0);
    auto meta = client.of<ServerPackets::Metadata>();
    ASSERT_FALSE(meta.empty());
    EXPECT_EQ(meta[0].tick_rate, 64);
    auto players = client.of<ServerPackets::Player>();
    bool own_in_team1 = false;
    // Player packets also describe the computer pilots. The client's own are those whose user id
    // equals the receiver id, and one of them must show the new team; earlier ones may still show
    // none.
    for (const auto& p : players)
        if (p.user_info.id == p.receiver_id && p.user_info.faction == packets::server_packets::Faction::Team1)
            own_in_team1 = true;
    EXPECT_TRUE(own_in_team1);
    EXPECT_EQ(server.datagrams("SetSpeed").at(0)["packet"]["value"], 6.0);
    std::set<std::string> sent;
    for (const auto& l : server.lines())
        if (l["event"] == "sent") sent.insert(l["kind"].get<std::string>());
    for (const char* kind : {"Pong", "Metadata", "Player", "Planet", "OwnShip", "OtherShip"})
        EXPECT_TRUE(sent.count(kind)) << kind;
}
