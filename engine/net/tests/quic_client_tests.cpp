// QuicClient and QuicPlugin over an in-process fake transport: the frame upkeep and the
// default-connection rules, without a network.
#include "engine/app/testing.hpp"
#include "engine/log/log.hpp"
#include "engine/net/quic/quic.hpp"

#include <gtest/gtest.h>

using namespace engine;
using namespace engine::net;

namespace {

// The test keeps this object and the transport holds a reference to it, because the client owns
// the transport. It has to outlive the client; the test fills `events` and `arriving` and reads
// back `closed` and `sent`.
struct FakeState {
    std::vector<QuicEvent> events;
    std::map<ConnectionId, std::deque<Payload>> arriving;
    std::vector<ConnectionId> closed;
    std::vector<Payload> sent;
    bool connected = true;
};

class FakeTransport final : public QuicTransport {
public:
    explicit FakeTransport(FakeState& s) : s_(s) {}
    // Port 0 stands in for an open that fails; any other port succeeds. Ids count up from 7, which
    // is why the messages below expect "established 7".
    std::variant<ConnectionId, std::string> open(const QuicConfig& c) override {
        if (c.port == 0) return std::string("bad port");
        return next_++;
    }
    // Records every call, so a second close that reached the transport would show up as an extra
    // entry.
    void close(ConnectionId id) override { s_.closed.push_back(id); }
    bool connected(ConnectionId) const override { return s_.connected; }
    std::optional<std::string> send(ConnectionId, std::span<const std::uint8_t> p) override {
        s_.sent.emplace_back(p.begin(), p.end());
        return std::nullopt;
    }
    // The exchange leaves the list empty, so an event is handed over once and not again on the
    // next frame.
    std::vector<QuicEvent> take_events() override { return std::exchange(s_.events, {}); }
    // Appends to `into` without touching what it already holds. The source queue is cleared
    // afterwards because its payloads have been moved from and must not be delivered twice.
    void take_datagrams(ConnectionId id, std::deque<Payload>& into) override {
        for (auto& p : s_.arriving[id]) into.push_back(std::move(p));
        s_.arriving[id].clear();
    }

private:
    FakeState& s_;
    ConnectionId next_ = 7;
};

// The size check lets a test provoke a decoding error: {4} gives 4, while {5, 5} gives the
// DecodeError.
Decoded<int> decode_byte(std::span<const std::uint8_t> p) {
    if (p.size() != 1) return DecodeError{"expected one byte"};
    return int(p[0]);
}

}  // namespace

TEST(QuicClient, DefaultConnectionRules) {
    FakeState s;
    QuicClient client(std::make_unique<FakeTransport>(s));
    EXPECT_FALSE(client.is_connected());
    // send returns an optional error text, so has_value() means the send failed; here no default
    // connection is set.
    EXPECT_TRUE(client.send(Payload{1}).has_value());
    EXPECT_EQ(std::get<std::string>(client.open(QuicConfig{})), "bad port");
    ConnectionId a = std::get<ConnectionId>(client.open(QuicConfig::for_server(*IpAddress::parse("127.0.0.1"), 1)));
    ConnectionId b = std::get<ConnectionId>(client.open(QuicConfig::for_server(*IpAddress::parse("127.0.0.1"), 2)));
    EXPECT_EQ(client.connection_ids(), (std::vector<ConnectionId>{a, b}));
    client.set_default_connection(b);
    EXPECT_TRUE(client.is_connected());
    s.connected = false;
    EXPECT_FALSE(client.is_connected());
    // Closing a connection other than the default leaves the default alone; closing the default
    // itself clears it.
    client.close(a);
    EXPECT_EQ(client.default_connection(), b);
    client.close(b);
    EXPECT_FALSE(client.default_connection());
    EXPECT_EQ(s.closed, (std::vector<ConnectionId>{a, b}));
    client.close(b);  // already closed: nothing happens
    EXPECT_EQ(s.closed.size(), 2u);
}

TEST(QuicPlugin, EventsBecomeMessagesAndUnreadDatagramsAreClearedInLast) {
    FakeState s;
    auto app = engine::testing::headless_app();
    app.insert_resource(QuicClient(std::make_unique<FakeTransport>(s)));
    app.add_plugins(QuicPlugin{});
    // The client now lives in the world, so the test has to work on the stored one.
    QuicClient& client = *app.world().get_resource_mut<QuicClient>();
    ConnectionId id = std::get<ConnectionId>(client.open(QuicConfig::for_server(*IpAddress::parse("::1"), 9)));
    client.set_default_connection(id);

    std::vector<std::string> seen;
    std::vector<int> read;
    // Captured by reference, so changing it between updates changes how much the system reads.
    int reads_per_frame = 1;
    app.add_systems(Update, [&](MessageReader<ConnectionEstablished> e, MessageReader<ConnectionFailed> f,
                                MessageReader<ConnectionLost> l) {
        for (auto& m : e.read()) seen.push_back("established " + std::to_string(m.id));
        for (auto& m : f.read()) seen.push_back("failed " + std::to_string(m.id) + " " + m.error);
        for (auto& m : l.read()) seen.push_back("lost " + std::to_string(m.id));
    });
    app.add_systems(PostUpdate, [&](ResMut<QuicClient> c) {
        for (int i = 0; i < reads_per_frame; ++i)
            if (auto r = c.get_mut().receive<int>(decode_byte)) {
                if (auto* v = std::get_if<int>(&*r)) read.push_back(*v);
                else read.push_back(-1);
            }
    });

    // Id 3 was never opened, yet its failure is still expected as a message.
    s.events = {{QuicEvent::Kind::Established, id, {}}, {QuicEvent::Kind::Failed, 3, "boom"},
                {QuicEvent::Kind::Lost, id, {}}};
    s.arriving[id] = {{1}, {2}, {3}};
    app.update();
    EXPECT_EQ(seen, (std::vector<std::string>{"established 7", "failed 3 boom", "lost 7"}));
    EXPECT_EQ(read, std::vector<int>{1});  // one read; 2 and 3 were cleared in Last
    // Nothing new arrives in this frame, so a leftover 2 or 3 would show up here.
    app.update();
    EXPECT_EQ(read, std::vector<int>{1});

    log::Capture capture;
    reads_per_frame = 3;
    // The middle payload has two bytes: it is recorded as -1 and logged, and 6 must still be read
    // after it.
    s.arriving[id] = {{4}, {5, 5}, {6}};
    app.update();
    EXPECT_EQ(read, (std::vector<int>{1, 4, -1, 6}));
    EXPECT_TRUE(capture.contains("Failed deserialization: expected one byte"));
}
