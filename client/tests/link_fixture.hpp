/*
 * Test and link meet in one FakeQuic record: the test holds it directly, the link reaches it
 * through the FakeTransport inside the QuicClient resource. The link's calls append to opened,
 * closed and sent. The test's calls queue events and datagrams, which wait until the link drains
 * them with take_events and take_datagrams. Both sides work on the same object by reference, so it
 * must outlive the app that link_app returns.
 */
#pragma once
// A headless app with the game-server link over an in-process fake QUIC transport: what the
// link opened, closed and sent, and what the "server" delivers, all in the test's hands.

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client/ecs/announcement.hpp"
#include "client/ecs/game/server_link.hpp"
#include "client/ecs/game/server_state/mod.hpp"
#include "client/ecs/notification.hpp"
#include "client/resources.hpp"
#include "engine/app/testing.hpp"
#include "engine/net/quic/quic.hpp"
#include "packets/client_packets.hpp"
#include "packets/server_packets.hpp"
#include "shared/lifetime.hpp"

namespace client::testing {

using engine::net::ConnectionId;
using engine::net::Payload;
using engine::net::QuicConfig;
using engine::net::QuicEvent;

struct FakeQuic {
    std::vector<QuicConfig> opened;
    std::vector<ConnectionId> closed;
    // False from open until establish, false again after lose, and absent after close.
    // FakeTransport::connected reads an absent id as false.
    std::map<ConnectionId, bool> connected;
    std::vector<std::pair<ConnectionId, Payload>> sent;
    std::vector<QuicEvent> events;
    std::map<ConnectionId, std::deque<Payload>> arriving;
    // While set, an open attempt is still logged in opened, but it returns this text and uses up
    // no id.
    std::optional<std::string> open_error;
    std::optional<std::string> send_error;
    // Ids count up and are not reused: a first open gets 1, and an open after its close gets 2.
    ConnectionId next_id = 1;

    // Keeps the sending order but drops the connection ids. Each payload in sent must decode as a
    // client packet, since the result is dereferenced unchecked.
    std::vector<packets::ClientPackets> sent_packets() const {
        std::vector<packets::ClientPackets> out;
        for (const auto& [id, p] : sent) out.push_back(*packets::decode_client_packet(p));
        return out;
    }
    // The server answers: the handshake of `id` completes.
    void establish(ConnectionId id) {
        connected[id] = true;
        events.push_back({QuicEvent::Kind::Established, id, {}});
    }
    // Leaves the connected flag alone; it is still false if the handshake never completed.
    void fail(ConnectionId id, std::string error) { events.push_back({QuicEvent::Kind::Failed, id, std::move(error)}); }
    // The handshake of `id` timed out: the server never answered.
    void time_out(ConnectionId id) {
        // The last field is what tells a timeout from the failure queued by fail, which leaves it
        // at its default.
        events.push_back({QuicEvent::Kind::Failed, id, "the handshake timed out", true});
    }
    // Only the flag changes: the entry stays until the link calls close, and datagrams already
    // queued can still be taken.
    void lose(ConnectionId id) {
        connected[id] = false;
        events.push_back({QuicEvent::Kind::Lost, id, {}});
    }
    void deliver(ConnectionId id, const packets::ServerPackets& packet) {
        Payload bytes;
        packets::server_packets::encode(packet, bytes);
        arriving[id].push_back(std::move(bytes));
    }
    // Skips the encoder, so a test can hand over bytes that are no valid packet.
    void deliver_raw(ConnectionId id, Payload bytes) { arriving[id].push_back(std::move(bytes)); }
};

class FakeTransport final : public engine::net::QuicTransport {
public:
    explicit FakeTransport(FakeQuic& s) : s_(s) {}
    std::variant<ConnectionId, std::string> open(const QuicConfig& config) override {
        // Logged before the error check, so refused attempts count too.
        s_.opened.push_back(config);
        if (s_.open_error) return *s_.open_error;
        ConnectionId id = s_.next_id++;
        s_.connected[id] = false;
        return id;
    }
    void close(ConnectionId id) override {
        s_.closed.push_back(id);
        s_.connected.erase(id);
    }
    bool connected(ConnectionId id) const override {
        // A lookup with find adds no entry for an unknown id, which operator[] would do.
        auto it = s_.connected.find(id);
        return it != s_.connected.end() && it->second;
    }
    std::optional<std::string> send(ConnectionId id, std::span<const std::uint8_t> payload) override {
        if (s_.send_error) return s_.send_error;
        // The span only views the caller's memory, so the bytes are copied to outlast the call.
        s_.sent.emplace_back(id, Payload(payload.begin(), payload.end()));
        return std::nullopt;
    }
    // The exchange leaves an empty list behind, so an event is handed out once.
    std::vector<QuicEvent> take_events() override { return std::exchange(s_.events, {}); }
    void take_datagrams(ConnectionId id, std::deque<Payload>& into) override {
        for (auto& p : s_.arriving[id]) into.push_back(std::move(p));
        // Moving the payloads out leaves their emptied shells in the queue; without the clear they
        // would arrive again as empty datagrams.
        s_.arriving[id].clear();
    }

private:
    FakeQuic& s_;
};

// Every notification text, kept beyond the messages' two-frame life.
struct SeenNotifications {
    std::vector<std::string> texts;
};
inline void collect_notifications(engine::MessageReader<resources::NotificationMessage> reader,
                                  engine::ResMut<SeenNotifications> seen) {
    for (const auto& n : reader.read()) seen.get_mut().texts.push_back((n.is_error ? "error: " : "") + n.text);
}

// The link's and the server state's plugins, the lifetime rule and the resources the shell provides, in `state`.
inline engine::App link_app(FakeQuic& quic, game_state::GameState state) {
    engine::App app = engine::testing::headless_app();
    auto& w = app.world();
    w.insert_resource(engine::net::QuicClient(std::make_unique<FakeTransport>(quic)));
    w.insert_resource(resources::OwnId{});
    w.insert_resource(resources::ServerState{});
    w.insert_resource(resources::MessageBuffer{});
    w.add_message<resources::NotificationMessage>();
    w.add_message<ecs::announcement::Announce>();
    app.init_state(state);
    w.insert_resource(SeenNotifications{});
    // What the lobby client's plugins create.
    w.init_resource<resources::LobbyContext>();
    w.init_resource<resources::SelectedLobby>();
    w.init_resource<resources::LoginCredentials>();
    app.add_plugins(shared::lifetime::LifetimePlugin{}, ecs::game::server_link::GameServerPlugin{},
                    ecs::game::server_state::ServerStatePlugin{});
    // Runs in Last, so notes written earlier in the frame are collected in that same frame.
    app.add_systems(engine::Last, collect_notifications);
    return app;
}

// Every entity that has T.
template <class T>
std::vector<engine::Entity> entities_with(engine::World& w) {
    std::vector<engine::Entity> out;
    w.for_each_entity([&](engine::Entity e) {
        if (w.has<T>(e)) out.push_back(e);
    });
    return out;
}

// Refers to the live list inside the app: it grows with later frames and must not be used after
// the app is gone.
inline const std::vector<std::string>& notifications(engine::App& app) {
    return app.world().resource<SeenNotifications>().texts;
}

}  // namespace client::testing
