// The game-server link over real QUIC to an in-process loopback server with a test CA: the
// log-in as the server records it, the tick rate taking over the fixed step, and the roads back to
// the lobby: an untrusted CA, a certificate for another address, nothing listening.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "client/ecs/game/server_link.hpp"
#include "client/ecs/game/server_state/mod.hpp"
#include "engine/app/testing.hpp"
#include "shared/lifetime.hpp"
#include "testing/game-server/quic_server.hpp"
#include "testing/tls/tls.hpp"

namespace {

using client::game_state::GameState;
using packets::ClientPackets;
using packets::ServerPackets;
using Clock = std::chrono::steady_clock;

// The loopback server on its own thread: records every datagram it gets, answers a log-in with
// the user's Player packet and Metadata at 20 ticks a second.
struct Server {
    // Declared before the thread that runs it, and built from a static config function because no
    // other member exists yet at that point.
    testing_quic::QuicServer quic;
    std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> received;
    std::thread thread;

    explicit Server(const testing_tls::TestCerts& certs) : quic(config(certs)) {
        // The handler is set before the thread starts, so no datagram can arrive without one. It
        // captures this, so the object has to stay at its address.
        quic.on_datagram([this](testing_quic::QuicServer::Peer& peer, std::span<const std::uint8_t> payload) {
            {
                // The inner block holds the lock for the append only; decoding and answering run
                // without it, so a test reading the record does not wait for them.
                std::lock_guard lock(mutex);
                received.emplace_back(payload.begin(), payload.end());
            }
            auto packet = packets::decode_client_packet(payload);
            // Other packets and undecodable bytes stay in the record but get no answer.
            if (!packet || !std::holds_alternative<ClientPackets::Login>(packet->value)) return;
            ServerPackets::Player player;
            // The test expects this same id in OwnId after the log-in.
            player.receiver_id = 42;
            player.user_info = {42, std::get<ClientPackets::Login>(packet->value).username,
                                model::faction::Faction::Team1};
            ServerPackets::Metadata metadata;
            metadata.version = {0, 4, 0};
            // 20 ticks a second make a step of 1000 / 20 = 50 ms, the value the test looks for in
            // FixedTime.
            metadata.tick_rate = 20;
            metadata.tick_count = 1000;
            // Metadata goes out ahead of Player, each encoded into a datagram of its own.
            for (const ServerPackets& p : {ServerPackets{metadata}, ServerPackets{player}}) {
                std::vector<std::uint8_t> bytes;
                packets::server_packets::encode(p, bytes);
                peer.send(bytes);
            }
        });
        thread = std::thread([this] { quic.run(); });
    }
    // The stop has to come first, because join waits for run to return. Once joined, the handler
    // can no longer touch the mutex and the record, which are destroyed next.
    ~Server() {
        quic.stop();
        thread.join();
    }
    static testing_quic::QuicServerConfig config(const testing_tls::TestCerts& certs) {
        testing_quic::QuicServerConfig c;
        c.cert_chain = certs.chain;
        c.key = certs.key;
        return c;
    }
    // Locks because the serving thread may still be appending. Datagrams that do not decode are
    // left out, so an empty result means no readable packet, not necessarily no traffic.
    std::vector<ClientPackets> packets_received() {
        std::lock_guard lock(mutex);
        std::vector<ClientPackets> out;
        for (const auto& bytes : received)
            if (auto p = packets::decode_client_packet(bytes)) out.push_back(*p);
        return out;
    }
};

struct Client {
    engine::App app = engine::testing::headless_app();
    std::vector<std::string> notes;
    explicit Client(std::uint16_t port) {
        auto& w = app.world();
        w.insert_resource(client::resources::OwnId{});
        w.insert_resource(client::resources::ServerState{});
        w.insert_resource(client::resources::MessageBuffer{});
        w.add_message<client::resources::NotificationMessage>();
        w.add_message<client::ecs::announcement::Announce>();
        client::resources::LobbyContext lobby;
        lobby.lobby_id = engine::config::Uuid::parse("6f2d0c0e-9a43-4d84-a3a8-3f1a1e1d0b7c");
        w.insert_resource(lobby);
        w.insert_resource(client::resources::ServerLocation{"127.0.0.1", port});
        w.insert_resource(client::resources::LoginCredentials{"ann", ""});
        // The token tok and the name ann from the line above both turn up in the log-in bytes that
        // the first test compares.
        w.insert_resource(client::resources::SelectedLobby{client::ecs::lobby::GameServer{"127.0.0.1", port, "tok"}});
        app.init_state(GameState::InLobby);
        app.add_plugins(shared::lifetime::LifetimePlugin{}, client::ecs::game::server_link::GameServerPlugin{},
                        client::ecs::game::server_state::ServerStatePlugin{});
        // The system captures this to fill notes, so a Client must not be moved or copied while
        // its app runs.
        app.add_systems(engine::Last, [this](engine::MessageReader<client::resources::NotificationMessage> r) {
            for (const auto& n : r.read()) notes.push_back(n.text);
        });
        // One frame passes in InLobby before the change is requested, so connecting starts as a
        // transition out of the lobby and not as the initial state.
        app.update();
        w.resource<engine::NextState<GameState>>().set(GameState::ConnectGameServer);
    }
    GameState state() { return app.state<GameState>(); }
    // Frames (on the manual clock) until the condition holds; a generous real-time deadline.
    template <class F>
    bool until(F&& done) {
        // The condition is tested before the deadline, so success on the last frame still counts.
        // On a false return the caller's assertion fails.
        const auto deadline = Clock::now() + std::chrono::seconds(25);
        while (!done()) {
            if (Clock::now() > deadline) return false;
            app.update();
            // The app's clock is manual, but the handshake and the server thread need real time;
            // the pause gives it to them and keeps the loop from spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
};

class LinkQuic : public ::testing::Test {
protected:
    // The variable belongs to the whole process and would carry one test's CA into the next.
    // TearDown also runs after a failed ASSERT has left the test body early.
    void TearDown() override { unsetenv("SSL_CERT_FILE"); }
    testing_tls::TestCerts certs;
};

TEST_F(LinkQuic, LogsInAndFollowsTheServersTickRate) {
    // Set before the server thread exists, since changing the environment while another thread
    // reads it is not safe.
    setenv("SSL_CERT_FILE", certs.ca.c_str(), 1);
    Server server(certs);
    // Declared after the server, so it is destroyed first, while the server is still running.
    Client client(server.quic.port());
    ASSERT_TRUE(client.until([&] { return client.state() == GameState::FactionSelection; })) << int(client.state());
    std::vector<ClientPackets> logins;
    for (const auto& p : server.packets_received())
        if (std::holds_alternative<ClientPackets::Login>(p.value)) logins.push_back(p);
    // Exactly one: a log-in sent again while waiting for the answer would show up here as a second
    // entry.
    ASSERT_EQ(logins.size(), 1U);
    std::vector<std::uint8_t> bytes;
    packets::client_packets::encode(logins[0], bytes);
    // ann and tok each follow their length, 3. The closing 0, 4, 0 is the same version that the
    // server puts in its Metadata.
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{6, 3, 'a', 'n', 'n', 3, 't', 'o', 'k', 0, 4, 0}));
    EXPECT_EQ(client.app.world().resource<client::resources::OwnId>().value, std::optional<std::uint32_t>(42));
    // The server's 20 ticks a second set the step: 50 ms, give or take the 5 % correction.
    const auto step = client.app.world().resource<engine::FixedTime>().timestep();
    // 5 % of 50 ms is 2.5 ms, which gives 47.5 and 52.5 ms. Only these three exact values pass; a
    // step in between would fail.
    EXPECT_TRUE(step == engine::Duration::from_millis(50) || step == engine::Duration::from_nanos(47'500'000) ||
                step == engine::Duration::from_nanos(52'500'000))
        << fmt::format("{}", step);
    EXPECT_TRUE(client.notes.empty());
}

TEST_F(LinkQuic, AnUntrustedCertificateSendsThePlayerBackToTheLobby) {
    // The client trusts this second CA alone, while the server presents a chain from the fixture's
    // CA, so verification finds no trusted root.
    testing_tls::TestCerts other("Other CA");
    setenv("SSL_CERT_FILE", other.ca.c_str(), 1);
    Server server(certs);
    Client client(server.quic.port());
    // The lobby is also the state before the first frame applies the requested change. Waiting for
    // a note as well keeps the loop from ending before the link has tried.
    ASSERT_TRUE(client.until([&] { return client.state() == GameState::InLobby && !client.notes.empty(); }));
    EXPECT_EQ(client.notes, (std::vector<std::string>{"Connection to the game server failed"}));
    EXPECT_TRUE(server.packets_received().empty());
    // The failed connection has to be released too, not just reported.
    EXPECT_TRUE(client.app.world().resource<engine::net::QuicClient>().connection_ids().empty());
}

// A CA and a server certificate that names only 192.0.2.1, made the way testing/tls makes its own.
struct OtherAddressCerts {
    std::filesystem::path dir;
    OtherAddressCerts() {
        // mkdtemp replaces the six X characters in place, so it gets the string's own writable
        // buffer, and the result is read back from it.
        std::string tmpl = (std::filesystem::temp_directory_path() / "vorna-tls-other-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        dir = tmpl;
        // The commands are joined with &&, so the first one to fail gives the script a non-zero
        // status and the constructor throws.
        const std::string script = "cd '" + dir.string() + "' && "
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=OtherCA "
            "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign "
            "-keyout ca.key -out ca.pem 2>/dev/null && "
            "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=192.0.2.1 "
            "-keyout server.key -out server.csr 2>/dev/null && "
            "printf 'basicConstraints=CA:FALSE\\nextendedKeyUsage=serverAuth\\nsubjectAltName=IP:192.0.2.1\\n' "
            "> server.ext && "
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile server.ext "
            "-out server.crt 2>/dev/null && cat server.crt ca.pem > server.pem";
        if (std::system(script.c_str()) != 0) throw std::runtime_error("making the certificates failed");
    }
    ~OtherAddressCerts() {
        std::error_code ec;
        // The overload with an error code does not throw when removal fails, which matters inside
        // a destructor.
        std::filesystem::remove_all(dir, ec);
    }
};

TEST_F(LinkQuic, ACertificateForAnotherAddressSendsThePlayerBackToTheLobby) {
    OtherAddressCerts other;
    setenv("SSL_CERT_FILE", (other.dir / "ca.pem").c_str(), 1);
    testing_quic::QuicServerConfig config;
    config.cert_chain = (other.dir / "server.pem").string();
    config.key = (other.dir / "server.key").string();
    testing_quic::QuicServer quic(config);
    std::thread serving([&] { quic.run(); });
    {
        Client client(quic.port());
        // EXPECT and not ASSERT: an early return would skip the stop and join below, and
        // destroying a thread that is still joinable terminates the process.
        EXPECT_TRUE(client.until([&] { return client.state() == GameState::InLobby && !client.notes.empty(); }));
        EXPECT_EQ(client.notes, (std::vector<std::string>{"Connection to the game server failed"}));
    }
    quic.stop();
    serving.join();
}

TEST_F(LinkQuic, NoListenerFailsWithoutWaitingForTheHandshakeTimeout) {
    setenv("SSL_CERT_FILE", certs.ca.c_str(), 1);
    // A port that was free a moment ago: bound, read back and released.
    int probe = socket(AF_INET, SOCK_DGRAM, 0);
    // The zeroed port makes bind pick a free one; getsockname then reads the choice back in
    // network byte order, hence the ntohs further down.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
    // From here no socket owns the port, so the system can report datagrams sent to it as refused.
    close(probe);
    Client client(ntohs(addr.sin_port));
    const auto start = Clock::now();
    ASSERT_TRUE(client.until([&] { return client.state() == GameState::InLobby && !client.notes.empty(); }));
    EXPECT_EQ(client.notes, (std::vector<std::string>{"Connection to the game server failed"}));
    // Well inside the 30 s handshake timeout, however loaded the machine.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
