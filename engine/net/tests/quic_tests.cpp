// Real QUIC to the loopback test server (testing/game-server), through the engine's plugin.
#include "engine/app/testing.hpp"
#include "engine/net/quic/quic.hpp"
#include "testing/process.hpp"
#include "testing/tls/tls.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace engine;
using namespace engine::net;

namespace {

// Starts the server process and takes the port from the first line it prints. `child` must stay
// declared before `port`: members are initialised in declaration order, and the port is read from
// the child.
struct Server {
    testing_process::Child child;
    std::uint16_t port;
    Server(const testing_tls::TestCerts& certs, std::vector<std::string> extra = {})
        : child([&] {
              std::vector<std::string> argv{VORNA_GAME_SERVER, "--cert", certs.chain, "--key", certs.key};
              argv.insert(argv.end(), extra.begin(), extra.end());
              return argv;
          }()),
          port(static_cast<std::uint16_t>(std::stoi(child.read_line()))) {}
};

Payload bytes(std::string_view s) { return Payload(s.begin(), s.end()); }

// An app with the QUIC plugin, and what it has seen of the connection messages.
struct Client {
    // The systems added in the constructor capture `this`, so a Client must stay at the address
    // where it was built. The lists grow over the whole test and are not reset between
    // connections.
    App app = engine::testing::headless_app();
    std::vector<ConnectionEstablished> established;
    std::vector<ConnectionFailed> failed;
    std::vector<ConnectionLost> lost;
    std::vector<std::string> received;

    Client() {
        app.add_plugins(QuicPlugin{});
        app.add_systems(Update, [this](MessageReader<ConnectionEstablished> e, MessageReader<ConnectionFailed> f,
                                       MessageReader<ConnectionLost> l) {
            for (const auto& m : e.read()) established.push_back(m);
            for (const auto& m : f.read()) failed.push_back(m);
            for (const auto& m : l.read()) lost.push_back(m);
        });
        // Reads until the queue is empty in each frame, since datagrams left unread are cleared in
        // Last.
        app.add_systems(PostUpdate, [this](ResMut<QuicClient> client) {
            auto decode = [](std::span<const std::uint8_t> p) -> Decoded<std::string> {
                // Builds the string alternative in place from the bytes. This decoder never
                // reports an error, so the std::get below always finds a string.
                return Decoded<std::string>(std::in_place_index<0>, p.begin(), p.end());
            };
            while (auto r = client.get_mut().receive<std::string>(decode)) received.push_back(std::get<std::string>(*r));
        });
    }
    QuicClient& quic() { return *app.world().get_resource_mut<QuicClient>(); }

    // Opens a connection and makes it the default with channel 0, so tests can send without naming
    // either. If opening fails, the text is recorded first and std::get then throws.
    ConnectionId open(const char* ip, std::uint16_t port) {
        auto id = quic().open(QuicConfig::for_server(*IpAddress::parse(ip), port));
        if (auto* e = std::get_if<std::string>(&id)) ADD_FAILURE() << *e;
        quic().set_default_connection(std::get<ConnectionId>(id));
        quic().set_default_channel(std::get<ConnectionId>(id), 0);
        return std::get<ConnectionId>(id);
    }
    // Runs frames until the condition holds; generous deadline, no assumption about speed.
    template <class F>
    bool until(F&& done, std::chrono::seconds limit = std::chrono::seconds(25)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        // The condition is tested before the deadline and before a frame runs, so one that already
        // holds returns true without an update.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            app.update();
            // Gives the server process and the network time between frames instead of spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
};

class Quic : public ::testing::Test {
protected:
    // Makes the test CA the trusted one for this process. It has to be set before a client opens a
    // connection, and the last argument replaces a value already present.
    void SetUp() override { setenv("SSL_CERT_FILE", certs.ca.c_str(), 1); }
    void TearDown() override { unsetenv("SSL_CERT_FILE"); }
    // GoogleTest builds a new fixture for each test, so each test has its own certificates.
    testing_tls::TestCerts certs;
};

}  // namespace

TEST_F(Quic, HandshakeAndDatagramRoundTripInOrder) {
    for (const char* ip : {"127.0.0.1", "::1"}) {
        Server server(certs, std::string(ip) == "::1" ? std::vector<std::string>{"--ipv6"} : std::vector<std::string>{});
        Client client;
        ConnectionId id = client.open(ip, server.port);
        EXPECT_FALSE(client.quic().is_connected());
        // The early payload is refused, not queued: the comparison of `received` with `sent` below
        // would fail if it were echoed later.
        EXPECT_TRUE(client.quic().send(bytes("early")).has_value());  // not established yet
        // Waits for either outcome, so a failed handshake is reported with its text at once
        // instead of running into the deadline.
        ASSERT_TRUE(client.until([&] { return !client.established.empty() || !client.failed.empty(); }));
        ASSERT_TRUE(client.failed.empty()) << client.failed[0].error;
        EXPECT_EQ(client.established[0].id, id);
        EXPECT_TRUE(client.quic().is_connected());

        // One datagram per frame, each echoed; loopback does not reorder, and the queue keeps arrival order.
        std::vector<std::string> sent;
        for (int i = 0; i < 20; ++i) {
            sent.push_back("payload " + std::to_string(i));
            ASSERT_FALSE(client.quic().send(bytes(sent.back())));
            // Waiting for the echo before the next send keeps a single datagram in flight, so the
            // counts match step by step.
            ASSERT_TRUE(client.until([&] { return client.received.size() == sent.size(); })) << ip;
        }
        EXPECT_EQ(client.received, sent);
        EXPECT_EQ(client.quic().connection_ids(), std::vector<ConnectionId>{id});
    }
}

TEST_F(Quic, PayloadTooBigForADatagramIsASendError) {
    Server server(certs);
    Client client;
    client.open("127.0.0.1", server.port);
    ASSERT_TRUE(client.until([&] { return !client.established.empty(); }));
    std::string big(1100, 'b');
    ASSERT_FALSE(client.quic().send(bytes(big)));  // about the usual packet limit fits
    // 1300 bytes are over the limit while the 1100 above are accepted, so the limit lies between
    // the two. The refusal comes straight from send, without running a frame.
    auto error = client.quic().send(Payload(1300, 'x'));
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("exceeds"), std::string::npos) << *error;
    // The accepted payload still comes back, so the refused one did not break the connection.
    ASSERT_TRUE(client.until([&] { return client.received.size() == 1; }));
    EXPECT_EQ(client.received[0], big);
}

TEST_F(Quic, APeerWhoseDatagramFramesAreTooSmallForAPacketIsRefused) {
    // 3 bytes would make the payload limit wrap around; 1000 is less than one packet carries.
    for (const char* frame : {"3", "1000"}) {
        SCOPED_TRACE(frame);
        Server server(certs, {"--max-datagram-frame", frame});
        Client client;
        client.open("127.0.0.1", server.port);
        ASSERT_TRUE(client.until([&] { return !client.failed.empty() || !client.established.empty(); }));
        // The wait also ends on establishment, so this is what tells a refusal from an accepted
        // peer.
        ASSERT_EQ(client.failed.size(), 1u);
        EXPECT_NE(client.failed[0].error.find("too small for a packet"), std::string::npos) << client.failed[0].error;
        EXPECT_FALSE(client.quic().is_connected());
    }
}

TEST_F(Quic, UntrustedCertificateFailsWithAText) {
    // The server's certificate comes from a different CA than the one SetUp made trusted, so
    // verification has to fail.
    testing_tls::TestCerts other("Other CA");
    Server server(other);
    Client client;
    ConnectionId id = client.open("127.0.0.1", server.port);
    ASSERT_TRUE(client.until([&] { return !client.failed.empty(); }));
    EXPECT_EQ(client.failed[0].id, id);
    EXPECT_NE(client.failed[0].error.find("certificate"), std::string::npos) << client.failed[0].error;
    EXPECT_TRUE(client.established.empty());
    EXPECT_FALSE(client.quic().is_connected());
    // One more frame shows that a failed handshake is not followed by a lost message as well.
    client.app.update();
    EXPECT_TRUE(client.lost.empty());
}

TEST_F(Quic, RefusedApplicationProtocolFails) {
    // The server is started with another application protocol than the client asks for, so the
    // handshake fails before anything is established.
    Server server(certs, {"--alpn", "other"});
    Client client;
    client.open("127.0.0.1", server.port);
    ASSERT_TRUE(client.until([&] { return !client.failed.empty(); }));
    EXPECT_NE(client.failed[0].error.find("application protocol"), std::string::npos) << client.failed[0].error;
    EXPECT_TRUE(client.established.empty());
}

TEST_F(Quic, ServerCloseAfterEstablishmentIsLost) {
    // The two payloads sent below are what bring the server to close the connection.
    Server server(certs, {"--close-after", "2"});
    Client client;
    ConnectionId id = client.open("127.0.0.1", server.port);
    ASSERT_TRUE(client.until([&] { return !client.established.empty(); }));
    ASSERT_FALSE(client.quic().send(bytes("one")));
    ASSERT_FALSE(client.quic().send(bytes("two")));
    ASSERT_TRUE(client.until([&] { return !client.lost.empty(); }));
    EXPECT_EQ(client.lost[0].id, id);
    // A connection that was established ends as lost, not as failed; the two messages exclude each
    // other here.
    EXPECT_TRUE(client.failed.empty());
    EXPECT_FALSE(client.quic().is_connected());
    EXPECT_TRUE(client.quic().send(bytes("three")).has_value());
}

TEST_F(Quic, LocalCloseEmitsNoLost) {
    Server server(certs);
    Client client;
    ConnectionId id = client.open("127.0.0.1", server.port);
    ASSERT_TRUE(client.until([&] { return !client.established.empty(); }));
    // The id and the default are gone as soon as close returns, with no frame in between.
    client.quic().close(id);
    EXPECT_FALSE(client.quic().default_connection());
    EXPECT_TRUE(client.quic().connection_ids().empty());
    EXPECT_FALSE(client.quic().is_connected());
    // A second connection to the same server still works, and the first one never reports.
    ConnectionId second = client.open("127.0.0.1", server.port);
    // `established` still holds the first connection's message, so the second one makes the size 2
    // and sits at index 1.
    ASSERT_TRUE(client.until([&] { return client.established.size() == 2; }));
    EXPECT_EQ(client.established[1].id, second);
    ASSERT_FALSE(client.quic().send(bytes("ping")));
    // The round trip also runs more frames, which gives a late message about the first connection
    // the chance to appear.
    ASSERT_TRUE(client.until([&] { return client.received.size() == 1; }));
    EXPECT_TRUE(client.lost.empty());
    EXPECT_TRUE(client.failed.empty());
}

TEST(QuicAddress, ParsesLiteralsAndChoosesIpv4First) {
    EXPECT_EQ(IpAddress::parse("127.0.0.1")->to_string(), "127.0.0.1");
    // The text form is the shortened one, whatever spelling was parsed.
    EXPECT_EQ(IpAddress::parse("0:0::1")->to_string(), "::1");
    EXPECT_FALSE(IpAddress::parse("not an ip"));
    QuicConfig v6 = QuicConfig::for_server(*IpAddress::parse("::1"), 5000);
    EXPECT_EQ(v6.server_name, "::1");
    // The bind address is the wildcard of the server's own family, and port 0 lets the system
    // choose a free port.
    EXPECT_EQ(v6.bind.to_string(), "::");
    EXPECT_EQ(v6.bind_port, 0);
    EXPECT_EQ(QuicConfig::for_server(*IpAddress::parse("127.0.0.1"), 1).bind.to_string(), "0.0.0.0");
    auto list = std::vector<IpAddress>{*IpAddress::parse("::1"), *IpAddress::parse("10.0.0.1")};
    EXPECT_EQ(choose_address(list)->to_string(), "10.0.0.1");
    EXPECT_EQ(choose_address({*IpAddress::parse("::1")})->to_string(), "::1");
    EXPECT_FALSE(choose_address({}));
    auto resolved = resolve_host("127.0.0.1", 80);
    ASSERT_TRUE(std::holds_alternative<std::vector<IpAddress>>(resolved));
    EXPECT_EQ(std::get<0>(resolved).size(), 1u);
    // The .invalid domain is reserved and never resolves, so this takes the error path.
    auto bad = resolve_host("name.invalid", 80);
    ASSERT_TRUE(std::holds_alternative<std::string>(bad));
    EXPECT_FALSE(std::get<std::string>(bad).empty());
}
