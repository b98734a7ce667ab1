// engine::net::QuicClient: the QUIC client resource (connections, default channel, datagrams),
// its connection messages and QuicPlugin.
//
//   auto id = client.open(QuicConfig::for_server(ip, port));   // id, or error text
//   client.set_default_connection(std::get<ConnectionId>(id));
//   if (client.is_connected()) client.send(bytes);             // one payload = one DATAGRAM frame
//   while (auto r = client.receive<Packet>(decode)) ...        // value or error; empty: nothing left
// Established / Failed / Lost arrive as engine messages. Lost only follows Established, and a
// connection closed here emits nothing. Received datagrams move into the connection's receive
// queue in PreUpdate; what is unread is cleared in Last. The network work (socket, timers, TLS)
// runs on one thread per connection. QuicTransport is the seam an in-process fake can replace.
#pragma once

#include "engine/log/log.hpp"
#include "engine/net/quic/address.hpp"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace engine {
class App;
}

namespace engine::net {

using ConnectionId = std::uint64_t;
using Payload = std::vector<std::uint8_t>;

enum class ChannelKind { Unreliable };

struct QuicConfig {
    IpAddress server;
    std::uint16_t port = 0;
    std::string server_name;  // verified against the certificate (an IP literal: its IP SAN)
    IpAddress bind;
    std::uint16_t bind_port = 0;
    std::vector<ChannelKind> channels{ChannelKind::Unreliable};

    // The usual settings: name = the IP's text, bind to the unspecified address of its family, port 0.
    static QuicConfig for_server(const IpAddress& ip, std::uint16_t port);
};

struct ConnectionEstablished {
    ConnectionId id;
};
struct ConnectionFailed {
    ConnectionId id;
    std::string error;
    bool timed_out = false;  // the peer never answered the handshake in time
};
struct ConnectionLost {
    ConnectionId id;
};

// What the network side reports, in the order it happened.
struct QuicEvent {
    enum class Kind { Established, Failed, Lost } kind;
    ConnectionId id;
    std::string error;
    bool timed_out = false;  // Failed: the handshake timed out
};

// The network side of the client: the real one runs ngtcp2; tests may put a fake in its place.
class QuicTransport {
public:
    virtual ~QuicTransport() = default;
    virtual std::variant<ConnectionId, std::string> open(const QuicConfig& config) = 0;
    // Closes the connection (CONNECTION_CLOSE with no error); it reports nothing afterwards.
    virtual void close(ConnectionId id) = 0;
    virtual bool connected(ConnectionId id) const = 0;
    // Queues one payload as one DATAGRAM frame; an error text when it cannot be sent.
    virtual std::optional<std::string> send(ConnectionId id, std::span<const std::uint8_t> payload) = 0;
    virtual std::vector<QuicEvent> take_events() = 0;
    // Appends the datagrams received since the last call, in arrival order.
    virtual void take_datagrams(ConnectionId id, std::deque<Payload>& into) = 0;
};

// The ngtcp2 + GnuTLS transport. Trusted CAs: SSL_CERT_FILE when set, else the system store.
std::unique_ptr<QuicTransport> make_ngtcp2_transport();

// A decoder turns one payload into a value or an error.
struct DecodeError {
    std::string text;
};
template <class T>
using Decoded = std::variant<T, DecodeError>;

class QuicClient {
public:
    explicit QuicClient(std::unique_ptr<QuicTransport> transport);

    std::variant<ConnectionId, std::string> open(const QuicConfig& config);
    std::vector<ConnectionId> connection_ids() const;
    // Closes and forgets the connection; closing the default connection clears the default.
    void close(ConnectionId id);
    void set_default_connection(ConnectionId id);
    std::optional<ConnectionId> default_connection() const { return default_; }
    void set_default_channel(ConnectionId id, std::size_t channel);
    // The default connection exists and is connected.
    bool is_connected() const;
    // Sends one payload on the default connection's default channel.
    std::optional<std::string> send(std::span<const std::uint8_t> payload);

    // The next payload of the default channel decoded by `decode(std::span<const uint8_t>)`,
    // which returns Decoded<T>. Nothing when the queue is empty; a decode error is logged
    // ("Failed deserialization: ...") and returned, the payload dropped.
    template <class T, class Decoder>
    std::optional<Decoded<T>> receive(Decoder&& decode) {
        auto payload = next_payload();
        if (!payload) return std::nullopt;
        Decoded<T> result = decode(std::span<const std::uint8_t>(*payload));
        if (auto* error = std::get_if<DecodeError>(&result))
            log::error("engine::net::quic", "Failed deserialization: {}", error->text);
        return result;
    }
    // The next raw payload of the default channel.
    std::optional<Payload> next_payload();

    // Frame upkeep (the plugin's systems): events out, datagrams in, unread datagrams cleared.
    std::vector<QuicEvent> take_events() { return transport_->take_events(); }
    void move_received();
    void clear_unread();

private:
    struct Connection {
        std::size_t default_channel = 0;
        std::deque<Payload> received;
    };
    std::unique_ptr<QuicTransport> transport_;
    std::map<ConnectionId, Connection> connections_;
    std::optional<ConnectionId> default_;
};

// Registers the three connection messages, the QuicClient resource (the ngtcp2 transport unless
// one is already there) and the systems that move events and datagrams across each frame.
struct QuicPlugin {
    void build(App& app) const;
};


}  // namespace engine::net
