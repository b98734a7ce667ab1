/*
 * Keeps the client's record of QUIC connections over a transport that does the network work.
 * Opening adds an entry holding a channel number and a receive queue; sending and reading go
 * through the default connection, which is looked up by id on each use. Each frame, the plugin's
 * systems turn transport events into engine messages and fill the queues in PreUpdate, and empty
 * the queues in Last.
 */
#include "engine/net/quic/quic.hpp"

#include "engine/app/app.hpp"

#include <algorithm>

namespace engine::net {

QuicConfig QuicConfig::for_server(const IpAddress& ip, std::uint16_t port) {
    QuicConfig c;
    c.server = ip;
    c.port = port;
    c.server_name = ip.to_string();
    c.bind = IpAddress::unspecified(ip.family);
    return c;
}

QuicClient::QuicClient(std::unique_ptr<QuicTransport> transport) : transport_(std::move(transport)) {}

std::variant<ConnectionId, std::string> QuicClient::open(const QuicConfig& config) {
    auto result = transport_->open(config);
    // An entry is made only when the transport returned an id; an error text goes back to the
    // caller with the map untouched.
    if (auto* id = std::get_if<ConnectionId>(&result)) connections_.emplace(*id, Connection{});
    return result;
}

std::vector<ConnectionId> QuicClient::connection_ids() const {
    std::vector<ConnectionId> ids;
    for (const auto& [id, c] : connections_) ids.push_back(id);
    return ids;
}

void QuicClient::close(ConnectionId id) {
    // An unknown or already closed id stops here, so the transport is asked to close a connection
    // only while it has an entry.
    if (!connections_.erase(id)) return;
    transport_->close(id);
    if (default_ == id) default_.reset();
}

// The id is not checked against the map. With an unknown one, is_connected gives false, send an
// error text and next_payload nothing.
void QuicClient::set_default_connection(ConnectionId id) { default_ = id; }

void QuicClient::set_default_channel(ConnectionId id, std::size_t channel) {
    if (auto it = connections_.find(id); it != connections_.end()) it->second.default_channel = channel;
}

bool QuicClient::is_connected() const {
    return default_ && connections_.count(*default_) && transport_->connected(*default_);
}

std::optional<std::string> QuicClient::send(std::span<const std::uint8_t> payload) {
    if (!default_ || !connections_.count(*default_)) return std::string("no default connection");
    // Index 0 is the only channel that can send; after set_default_channel(id, 1) each send
    // returns this text.
    if (connections_.at(*default_).default_channel != 0) return std::string("no such channel");
    return transport_->send(*default_, payload);
}

std::optional<Payload> QuicClient::next_payload() {
    if (!default_) return std::nullopt;
    auto it = connections_.find(*default_);
    if (it == connections_.end() || it->second.received.empty()) return std::nullopt;
    // The payload is moved out first because pop_front destroys the element.
    Payload p = std::move(it->second.received.front());
    it->second.received.pop_front();
    return p;
}

void QuicClient::move_received() {
    for (auto& [id, c] : connections_) transport_->take_datagrams(id, c.received);
}

void QuicClient::clear_unread() {
    for (auto& [id, c] : connections_) c.received.clear();
}

namespace {

void deliver_quic_events(ResMut<QuicClient> client, MessageWriter<ConnectionEstablished> established,
                         MessageWriter<ConnectionFailed> failed, MessageWriter<ConnectionLost> lost) {
    for (QuicEvent& e : client.get_mut().take_events()) {
        switch (e.kind) {
            case QuicEvent::Kind::Established: established.write({e.id}); break;
            case QuicEvent::Kind::Failed: failed.write({e.id, std::move(e.error), e.timed_out}); break;
            case QuicEvent::Kind::Lost: lost.write({e.id}); break;
        }
    }
}

void receive_quic_datagrams(ResMut<QuicClient> client) { client.get_mut().move_received(); }

void clear_unread_datagrams(ResMut<QuicClient> client) { client.get_mut().clear_unread(); }

}  // namespace

void QuicPlugin::build(App& app) const {
    app.add_message<ConnectionEstablished>().add_message<ConnectionFailed>().add_message<ConnectionLost>();
    // A client inserted before the plugin is built is kept, so a fake transport has to be in place
    // by then.
    if (!app.world().has_resource<QuicClient>()) app.insert_resource(QuicClient(make_ngtcp2_transport()));
    // Filling in PreUpdate and clearing in Last gives game code one frame to read a datagram.
    app.add_systems(PreUpdate, group(deliver_quic_events, receive_quic_datagrams).in_set(sets::NetworkReceive))
        .add_systems(Last, system(clear_unread_datagrams).in_set(sets::Cleanup));
}

}  // namespace engine::net
