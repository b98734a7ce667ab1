// testing::QuicServer: a loopback QUIC server (ngtcp2 + GnuTLS, DATAGRAM frames) for test peers.
// It accepts any number of connections; what happens with a received datagram is the handler's
// choice (reply, close the connection). Single-threaded: run() loops until stop() is called.
// Every connection ID the server issues is indexed the moment it is issued, so a client that
// switches to a fresh ID (or to a new path) right after the handshake keeps its datagrams.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace testing_quic {

struct QuicServerConfig {
    std::string cert_chain;           // PEM file: the server certificate and its CA
    std::string key;                  // PEM file: the server's private key
    std::string alpn = "vorna";       // the one ALPN id it accepts
    bool ipv6 = false;                // listen on ::1 instead of 127.0.0.1
    std::uint64_t max_datagram_frame = 65535;  // the DATAGRAM frame size it announces
    std::uint16_t port = 0;           // 0: the system picks a free port
    bool silent = false;              // read and drop every packet: no handshake, no answer
};

class QuicServer {
public:
    class Peer;
    // Called for each datagram; may queue replies and close the connection through the peer.
    using DatagramHandler = std::function<void(Peer& peer, std::span<const std::uint8_t> payload)>;
    using PeerHandler = std::function<void(Peer& peer)>;

    explicit QuicServer(QuicServerConfig config);
    ~QuicServer();
    QuicServer(const QuicServer&) = delete;
    QuicServer& operator=(const QuicServer&) = delete;

    void on_datagram(DatagramHandler handler) { handler_ = std::move(handler); }
    // The handshake of a connection has completed.
    void on_connected(PeerHandler handler) { connected_ = std::move(handler); }
    // A connection has ended (closed by either side, timed out or failed); the last call for it.
    void on_closed(PeerHandler handler) { closed_ = std::move(handler); }
    // Called once per loop turn, at least every `interval_ms`, before queued datagrams go out.
    void on_poll(std::function<void()> handler, int interval_ms) {
        poll_ = std::move(handler);
        poll_interval_ms_ = interval_ms;
    }
    // The open connection with this id, or null (also once its close has been asked for).
    Peer* peer(std::uint64_t id);
    std::uint16_t port() const { return port_; }
    // Serves until stop() (from another thread or a handler).
    void run();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    DatagramHandler handler_;
    PeerHandler connected_, closed_;
    std::function<void()> poll_;
    int poll_interval_ms_ = 1000;
    std::uint16_t port_ = 0;
};

class QuicServer::Peer {
public:
    virtual ~Peer() = default;
    // 1 for the first connection the server accepted, then 2, 3...
    virtual std::uint64_t id() const = 0;
    virtual void send(std::span<const std::uint8_t> payload) = 0;
    // Closes the connection with CONNECTION_CLOSE (this application error code).
    virtual void close(std::uint64_t code = 0) = 0;
    virtual std::uint64_t datagrams_received() const = 0;
    // Datagrams put into QUIC packets on the wire so far, and those still waiting (congestion).
    virtual std::uint64_t datagrams_sent() const { return 0; }
    virtual std::uint64_t datagrams_waiting() const { return 0; }
};

}  // namespace testing_quic
