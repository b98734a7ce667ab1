// testing::QuicServer: a loopback QUIC server (ngtcp2 + GnuTLS, DATAGRAM frames) for test peers.
// It accepts any number of connections; what happens with a received datagram is the handler's
// choice (reply, close the connection). Single-threaded: run() loops until stop() is called.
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
};

class QuicServer {
public:
    class Peer;
    // Called for each datagram; may queue replies and close the connection through the peer.
    using DatagramHandler = std::function<void(Peer& peer, std::span<const std::uint8_t> payload)>;

    explicit QuicServer(QuicServerConfig config);
    ~QuicServer();
    QuicServer(const QuicServer&) = delete;
    QuicServer& operator=(const QuicServer&) = delete;

    void on_datagram(DatagramHandler handler) { handler_ = std::move(handler); }
    std::uint16_t port() const { return port_; }
    // Serves until stop() (from another thread or a handler).
    void run();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    DatagramHandler handler_;
    std::uint16_t port_ = 0;
};

class QuicServer::Peer {
public:
    virtual ~Peer() = default;
    virtual void send(std::span<const std::uint8_t> payload) = 0;
    // Closes the connection with CONNECTION_CLOSE (application error 0).
    virtual void close() = 0;
    virtual std::uint64_t datagrams_received() const = 0;
};

}  // namespace testing_quic
