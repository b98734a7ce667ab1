// A bare ngtcp2 client that moves to a fresh connection ID on a new local port the moment the
// handshake is confirmed, before it sends anything else, as some QUIC stacks do: the game server
// must still take its datagrams and answer on the new path.
#include "engine/net/quic/ngtcp2_support.hpp"
#include "testing/process.hpp"
#include "testing/tls/tls.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace qs = engine::net::quic_support;

namespace {

// Plays a QUIC client by hand: one object owns two loopback UDP sockets, the TLS session and the
// ngtcp2 connection, and the test alternates its write and read halves. Writing sends what ngtcp2
// has ready through the current socket. Reading feeds in datagrams from both sockets, then tries
// to switch to the second socket and a new connection ID, then runs a due timer. As the switch
// happens inside the read, the next write is the first to use the new path. The test then sends
// one datagram and waits for its echo.
struct Socket {
    int fd = -1;
    sockaddr_in addr{};
    Socket() {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        // The port in addr was zero, so bind let the kernel pick a free one. Reading the address
        // back fills in that port, which path_of later gives ngtcp2 as the local end.
        socklen_t len = sizeof addr;
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    }
    ~Socket() { close(fd); }
};

// Must stay where it was built: current, ref and the user pointer given to ngtcp2 point into this
// object. Members are destroyed in reverse order, so conn goes before the session it uses, and the
// session before its credentials.
struct Probe {
    Socket first, second;
    Socket* current = &first;
    sockaddr_in server{};
    qs::Credentials creds;
    qs::Session session;
    qs::Conn conn;
    ngtcp2_crypto_conn_ref ref{};
    std::vector<std::string> received;
    bool migrated = false;

    explicit Probe(std::uint16_t port) {
        server.sin_family = AF_INET;
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        server.sin_port = htons(port);
        gnutls_certificate_credentials_t c = nullptr;
        gnutls_certificate_allocate_credentials(&c);
        creds.reset(c);
        gnutls_session_t s = nullptr;
        gnutls_init(&s, GNUTLS_CLIENT | GNUTLS_ENABLE_EARLY_DATA | GNUTLS_NO_END_OF_EARLY_DATA);
        session.reset(s);
        gnutls_priority_set_direct(s, qs::kPriority, nullptr);
        ngtcp2_crypto_gnutls_configure_client_session(s);
        // The crypto helpers reach the connection from the TLS session through this hook. It looks
        // conn up at call time, so it can be installed before conn exists.
        ref.get_conn = [](ngtcp2_crypto_conn_ref* r) { return static_cast<Probe*>(r->user_data)->conn.get(); };
        ref.user_data = this;
        gnutls_session_set_ptr(s, &ref);
        gnutls_credentials_set(s, GNUTLS_CRD_CERTIFICATE, c);  // the probe does not check the certificate
        qs::set_alpn(s);

        ngtcp2_callbacks cb{};
        qs::set_common_callbacks(cb);
        cb.client_initial = ngtcp2_crypto_client_initial_cb;
        cb.recv_retry = ngtcp2_crypto_recv_retry_cb;
        // ngtcp2 lends the data only for the length of the callback, so the payload is copied.
        // Returning 0 reports success.
        cb.recv_datagram = [](ngtcp2_conn*, std::uint32_t, const std::uint8_t* data, std::size_t len, void* user) {
            static_cast<Probe*>(user)->received.emplace_back(reinterpret_cast<const char*>(data), len);
            return 0;
        };
        ngtcp2_cid dcid = qs::random_cid(18), scid = qs::random_cid(16);
        ngtcp2_path path = path_of(first);
        ngtcp2_settings settings = qs::settings();
        ngtcp2_transport_params params = qs::transport_params();
        ngtcp2_conn* raw = nullptr;
        EXPECT_EQ(ngtcp2_conn_client_new(&raw, &dcid, &scid, &path, NGTCP2_PROTO_VER_V1, &cb, &settings, &params,
                                         nullptr, this),
                  0);
        conn.reset(raw);
        // The connection needs its TLS session before the first write, which starts the handshake.
        ngtcp2_conn_set_tls_native_handle(raw, s);
    }

    // The path holds pointers to the socket's and the probe's address fields, not copies, so it is
    // usable only while both live.
    ngtcp2_path path_of(Socket& s) {
        return {{reinterpret_cast<sockaddr*>(&s.addr), sizeof s.addr},
                {reinterpret_cast<sockaddr*>(&server), sizeof server},
                nullptr};
    }

    // Sends packets until ngtcp2 returns zero, having nothing more to write now, or an error. A
    // datagram, if given, is offered first, and plain writes follow once it has been taken.
    void write(const std::string* datagram = nullptr) {
        std::uint8_t buf[qs::kMaxUdpPayload];
        ngtcp2_path_storage ps;
        ngtcp2_path_storage_zero(&ps);
        ngtcp2_pkt_info pi{};
        bool pending = datagram != nullptr;
        for (;;) {
            ngtcp2_ssize n;
            if (pending) {
                int accepted = 0;
                ngtcp2_vec vec{reinterpret_cast<std::uint8_t*>(const_cast<char*>(datagram->data())), datagram->size()};
                n = ngtcp2_conn_writev_datagram(conn.get(), &ps.path, &pi, buf, sizeof buf, &accepted,
                                                NGTCP2_WRITE_DATAGRAM_FLAG_NONE, 0, &vec, 1, qs::now());
                // A packet can be produced without the datagram in it, for instance when other
                // frames fill it, so only accepted ends the offer; otherwise the next turn offers
                // it again.
                if (accepted) pending = false;
            } else {
                n = ngtcp2_conn_write_pkt(conn.get(), &ps.path, &pi, buf, sizeof buf, qs::now());
            }
            if (n <= 0) return;
            sendto(current->fd, buf, static_cast<std::size_t>(n), 0, ps.path.remote.addr, ps.path.remote.addrlen);
        }
    }

    // Reads what has arrived; right after the read that confirms the handshake, moves to the
    // second socket and the next connection ID, before anything else is written.
    void read(int timeout_ms) {
        // Both sockets are watched because packets can still reach the old port after the move.
        // They are non-blocking, so each inner loop ends when its socket is empty.
        pollfd fds[2] = {{first.fd, POLLIN, 0}, {second.fd, POLLIN, 0}};
        poll(fds, 2, timeout_ms);
        for (Socket* s : {&first, &second}) {
            std::uint8_t buf[65536];
            for (;;) {
                sockaddr_in from{};
                socklen_t len = sizeof from;
                ssize_t n = recvfrom(s->fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
                if (n <= 0) break;
                ngtcp2_path path = path_of(*s);
                ngtcp2_pkt_info pi{};
                ngtcp2_conn_read_pkt(conn.get(), &path, &pi, buf, static_cast<std::size_t>(n), qs::now());
            }
        }
        // Completed comes before confirmed. Until the handshake is confirmed and the server has
        // supplied a spare connection ID, the migration call returns an error, migrated stays
        // false and the next read tries again.
        if (!migrated && ngtcp2_conn_get_handshake_completed(conn.get())) {
            ngtcp2_path path = path_of(second);
            if (ngtcp2_conn_initiate_immediate_migration(conn.get(), &path, qs::now()) == 0) {
                migrated = true;
                current = &second;
            }
        }
        // Loss recovery and other timers run only from here; without this call a lost packet would
        // not be sent again.
        if (ngtcp2_conn_get_expiry(conn.get()) <= qs::now()) ngtcp2_conn_handle_expiry(conn.get(), qs::now());
    }
};

}  // namespace

TEST(GameServerConnectionIds, ClientMovingToANewIdAndPathRightAfterTheHandshakeKeepsItsDatagrams) {
    testing_tls::TestCerts certs;
    testing_process::Child server({VORNA_GAME_SERVER, "--cert", certs.chain, "--key", certs.key, "--time-limit", "60"});
    Probe probe(static_cast<std::uint16_t>(std::stoi(server.read_line())));

    // One deadline covers both loops, and at 25 seconds it falls well within the server's own
    // 60-second limit.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(25);
    probe.write();
    while (!probe.migrated && std::chrono::steady_clock::now() < deadline) {
        probe.read(20);
        // No write after the move, so the payload write below is the first to go out on the new
        // path.
        if (!probe.migrated) probe.write();
    }
    ASSERT_TRUE(probe.migrated) << "the handshake did not complete with a spare connection ID";

    // The echo server sends each datagram back: on the new path, to the new port.
    const std::string payload = "after the move";
    probe.write(&payload);
    while (probe.received.empty() && std::chrono::steady_clock::now() < deadline) {
        probe.read(20);
        // Keeps acknowledgements and path validation going while the echo is on its way.
        probe.write();
    }
    ASSERT_EQ(probe.received.size(), 1u);
    EXPECT_EQ(probe.received[0], payload);
}
