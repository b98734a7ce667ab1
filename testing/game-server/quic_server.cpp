/*
 * Serves QUIC connections over one loopback UDP socket in a single loop. Each turn of run() polls,
 * reads the waiting packets, finds the connection by destination ID in by_cid or accepts a new
 * one, and lets ngtcp2 call back into the handlers. What a handler sends or closes is only noted
 * on the connection; later in the turn expired timers are handled, queues are flushed and finished
 * connections are reaped. A failing connection is just marked done, so its object stays valid
 * until that last step.
 */
#include "testing/game-server/quic_server.hpp"

#include "engine/net/quic/ngtcp2_support.hpp"

#include <ngtcp2/ngtcp2_crypto_gnutls.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <stdexcept>

namespace testing_quic {

namespace qs = engine::net::quic_support;

namespace {

// One client's state. ngtcp2 and GnuTLS keep raw pointers to this object and to its ref, so it
// lives on the heap and must not move. session is declared before conn, so conn is destroyed
// first, while the TLS session it uses still exists.
struct Connection final : QuicServer::Peer {
    std::uint64_t number = 0;
    int sock = -1;
    sockaddr_storage local{}, remote{};
    qs::Session session;
    qs::Conn conn;
    ngtcp2_crypto_conn_ref ref{};
    std::deque<qs::Bytes> outgoing;
    std::uint64_t received = 0, sent = 0;
    // Set by close() and acted on in flush(), once the queued datagrams have had their chance to
    // leave.
    bool close_requested = false;
    std::uint64_t close_code = 0;
    bool handshake_done = false;
    bool connected_reported = false;
    bool done = false;
    std::string alpn;
    // Points at the server's handler rather than holding a copy, so a handler installed after this
    // connection was accepted takes effect too.
    const QuicServer::DatagramHandler* handler = nullptr;
    const QuicServer::PeerHandler* connected = nullptr;
    // Index upkeep of the server: an ID this connection has just issued, or one it has retired.
    std::function<void(const ngtcp2_cid&)> issued, retired;

    std::uint64_t id() const override { return number; }
    // Reached from both recv_datagram_cb and run(); the flag lets the first caller win. reap()
    // reads the same flag to decide whether the closed handler is due.
    void report_connected() {
        if (connected_reported) return;
        connected_reported = true;
        if (connected && *connected) (*connected)(*this);
    }
    // Copies the payload, so the caller may reuse its buffer at once. Nothing reaches the socket
    // before flush().
    void send(std::span<const std::uint8_t> payload) override { outgoing.emplace_back(payload.begin(), payload.end()); }
    void close(std::uint64_t code) override {
        close_requested = true;
        close_code = code;
    }
    std::uint64_t datagrams_received() const override { return received; }
    std::uint64_t datagrams_sent() const override { return sent; }
    std::uint64_t datagrams_waiting() const override { return outgoing.size(); }

    // The path a packet from `from` arrived on.
    ngtcp2_path path_from(sockaddr_storage& from) {
        // ngtcp2_path holds pointers, not addresses: `from` and this connection must both outlive
        // the returned path.
        return {{reinterpret_cast<sockaddr*>(&local), qs::sockaddr_len(reinterpret_cast<sockaddr*>(&local))},
                {reinterpret_cast<sockaddr*>(&from), qs::sockaddr_len(reinterpret_cast<sockaddr*>(&from))},
                nullptr};
    }
    void transmit(const std::uint8_t* buf, ngtcp2_ssize n, const sockaddr* to) {
        sendto(sock, buf, static_cast<std::size_t>(n), 0, to, qs::sockaddr_len(to));
    }
    // Ends the connection whether or not a packet could be built: an empty packet means there is
    // nothing to send, but done is still set so that reap() removes it.
    void write_close(const ngtcp2_connection_close_error& e) {
        qs::Bytes packet = qs::connection_close_packet(conn.get(), e);
        if (!packet.empty())
            transmit(packet.data(), static_cast<ngtcp2_ssize>(packet.size()), reinterpret_cast<sockaddr*>(&remote));
        done = true;
    }
    void fail(int liberr) {
        // The peer has already closed, or the idle timer ran out. In both cases no close packet is
        // due, so the connection is only marked done.
        if (liberr == NGTCP2_ERR_DRAINING || liberr == NGTCP2_ERR_IDLE_CLOSE) {
            done = true;
            return;
        }
        ngtcp2_connection_close_error e;
        ngtcp2_connection_close_error_set_transport_error_liberr(&e, liberr, nullptr, 0);
        // A TLS alert says more than the library's general error, so it replaces it. QUIC carries
        // alerts as 0x100 plus the alert number: alert 120, no common ALPN id, goes out as 0x178.
        if (std::uint8_t alert = ngtcp2_conn_get_tls_alert(conn.get()))
            ngtcp2_connection_close_error_set_transport_error_tls_alert(&e, alert, nullptr, 0);
        write_close(e);
    }
    void flush() {
        if (done) return;
        // Pending datagrams go first, so a handler can send a last reply and then close. Those
        // that congestion control still holds back are dropped with the connection. send_pending()
        // may itself fail, hence the second look at done.
        send_pending();
        if (close_requested && !done) {
            ngtcp2_connection_close_error e;
            ngtcp2_connection_close_error_set_application_error(&e, close_code, nullptr, 0);
            write_close(e);
        }
    }
    void send_pending() {
        std::uint8_t buf[qs::kMaxUdpPayload];
        ngtcp2_path_storage ps;
        ngtcp2_path_storage_zero(&ps);
        ngtcp2_pkt_info pi{};
        // Until the handshake has completed, datagrams stay queued and the loop writes just what
        // the handshake needs.
        bool blocked = !ngtcp2_conn_get_handshake_completed(conn.get());
        for (;;) {
            ngtcp2_ssize n;
            int accepted = 0;
            bool have = !blocked && !outgoing.empty();
            if (have) {
                ngtcp2_vec vec{outgoing.front().data(), outgoing.front().size()};
                n = ngtcp2_conn_writev_datagram(conn.get(), &ps.path, &pi, buf, sizeof buf, &accepted,
                                                NGTCP2_WRITE_DATAGRAM_FLAG_NONE, 0, &vec, 1, qs::now());
                // The datagram is larger than the peer accepts, or the peer announced no DATAGRAM
                // support. A retry would fail the same way and hold up the queue, so it is dropped
                // without counting as sent.
                if (n == NGTCP2_ERR_INVALID_ARGUMENT || n == NGTCP2_ERR_INVALID_STATE) {
                    outgoing.pop_front();
                    continue;
                }
                if (n >= 0) {
                    if (accepted) {
                        outgoing.pop_front();
                        ++sent;
                    } else {
                        // ngtcp2 did not take the datagram, for instance because the congestion
                        // window is full. It stays at the front for a later flush(), and the rest
                        // of this call writes plain packets.
                        blocked = true;
                    }
                }
            } else {
                n = ngtcp2_conn_write_pkt(conn.get(), &ps.path, &pi, buf, sizeof buf, qs::now());
            }
            if (n < 0) {
                fail(static_cast<int>(n));
                return;
            }
            if (n == 0) {
                // Zero after a datagram attempt means one more round through
                // ngtcp2_conn_write_pkt, so that acknowledgements still go out. Zero from the
                // plain write means nothing is left, which is how the loop ends.
                if (have) continue;
                return;
            }
            // Sent where ngtcp2 says: after a client moves to a new path, its new address.
            transmit(buf, n, ps.path.remote.addr);
        }
    }
};

int new_connection_id_cb(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token, std::size_t cidlen, void* user) {
    *cid = qs::random_cid(cidlen);
    qs::random_bytes(token, NGTCP2_STATELESS_RESET_TOKENLEN);
    auto* c = static_cast<Connection*>(user);
    // Indexed before the client can learn of the ID, so its first packet with it already finds
    // this connection instead of being treated as a new one.
    if (c->issued) c->issued(*cid);
    return 0;
}

int remove_connection_id_cb(ngtcp2_conn*, const ngtcp2_cid* cid, void* user) {
    auto* c = static_cast<Connection*>(user);
    if (c->retired) c->retired(*cid);
    return 0;
}

// Sets a flag and no more; run() reports the connection after ngtcp2_conn_read_pkt has returned.
int handshake_completed_cb(ngtcp2_conn*, void* user) {
    static_cast<Connection*>(user)->handshake_done = true;
    return 0;
}

int recv_datagram_cb(ngtcp2_conn*, std::uint32_t, const std::uint8_t* data, std::size_t len, void* user) {
    auto* c = static_cast<Connection*>(user);
    // A datagram can be delivered while ngtcp2_conn_read_pkt is still running, before run() looks
    // at handshake_done. Reporting here keeps the order: connected handler first, then the
    // datagram.
    c->report_connected();
    ++c->received;
    if (*c->handler) (*c->handler)(*c, std::span<const std::uint8_t>(data, len));
    return 0;
}

}  // namespace

struct QuicServer::Impl {
    QuicServerConfig config;
    int sock = -1, wake = -1;
    sockaddr_storage local{};
    qs::Credentials creds;
    std::map<std::string, std::shared_ptr<Connection>> by_cid;  // every source CID of each connection
    std::vector<std::shared_ptr<Connection>> connections;
    // Atomic because stop() may be called from another thread while run() tests it.
    std::atomic<bool> stopping{false};
    std::uint64_t accepted = 0;

    // Connection IDs are raw bytes that may contain zeros, so the string is built with an explicit
    // length.
    static std::string key(const std::uint8_t* data, std::size_t len) {
        return std::string(reinterpret_cast<const char*>(data), len);
    }

    // Builds a connection from a client's first packet, or returns null. by_cid, connections and
    // accepted change only after ngtcp2_conn_server_new has succeeded, so an early return leaves
    // no trace of the half-built object.
    std::shared_ptr<Connection> accept(const std::uint8_t* pkt, std::size_t len, sockaddr_storage& from,
                                       const DatagramHandler* handler, const PeerHandler* connected) {
        ngtcp2_pkt_hd hd;
        // Not a packet that can open a connection, such as a late one for a connection already
        // reaped. It is ignored.
        if (ngtcp2_accept(&hd, pkt, len) != 0) return nullptr;
        auto c = std::make_shared<Connection>();
        c->number = accepted + 1;
        // The hooks are stored inside the connection itself. Capturing a shared_ptr there would
        // make it own itself, and it would never be freed.
        std::weak_ptr<Connection> weak = c;
        c->issued = [this, weak](const ngtcp2_cid& cid) {
            if (auto owner = weak.lock()) by_cid[key(cid.data, cid.datalen)] = owner;
        };
        c->retired = [this, weak](const ngtcp2_cid& cid) {
            auto it = by_cid.find(key(cid.data, cid.datalen));
            // Erases the entry only if it still belongs to this connection, in case the same ID
            // now leads to another one.
            if (it != by_cid.end() && it->second == weak.lock()) by_cid.erase(it);
        };
        c->sock = sock;
        c->local = local;
        c->remote = from;
        c->handler = handler;
        c->connected = connected;
        gnutls_session_t session = nullptr;
        gnutls_init(&session, GNUTLS_SERVER | GNUTLS_ENABLE_EARLY_DATA | GNUTLS_NO_END_OF_EARLY_DATA);
        c->session.reset(session);
        gnutls_priority_set_direct(session, qs::kPriority, nullptr);
        if (ngtcp2_crypto_gnutls_configure_server_session(session) != 0) return nullptr;
        // TLS asks for the ngtcp2 connection through this function at the time of use. That allows
        // the session to be set up here before conn exists.
        c->ref.get_conn = [](ngtcp2_crypto_conn_ref* r) { return static_cast<Connection*>(r->user_data)->conn.get(); };
        c->ref.user_data = c.get();
        gnutls_session_set_ptr(session, &c->ref);
        gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, creds.get());
        c->alpn = config.alpn;
        gnutls_datum_t proto{reinterpret_cast<unsigned char*>(c->alpn.data()), static_cast<unsigned>(c->alpn.size())};
        // Mandatory: a client that offers no matching ALPN id fails the handshake instead of going
        // on without one.
        gnutls_alpn_set_protocols(session, &proto, 1, GNUTLS_ALPN_MANDATORY);

        ngtcp2_callbacks cb{};
        qs::set_common_callbacks(cb);
        cb.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
        cb.recv_datagram = recv_datagram_cb;
        cb.get_new_connection_id = new_connection_id_cb;
        cb.remove_connection_id = remove_connection_id_cb;
        cb.handshake_completed = handshake_completed_cb;
        ngtcp2_settings settings = qs::settings();
        ngtcp2_transport_params params = qs::transport_params();
        // The client compares this with the destination ID it chose for its first packet, and
        // gives up the handshake if they differ.
        params.original_dcid = hd.dcid;
        params.initial_max_streams_bidi = 0;
        params.max_datagram_frame_size = config.max_datagram_frame;
        // The length must equal the 16 that run() passes to ngtcp2_pkt_decode_version_cid:
        // short-header packets do not state the length of their ID.
        ngtcp2_cid scid = qs::random_cid(16);
        ngtcp2_path path = c->path_from(from);
        ngtcp2_conn* conn = nullptr;
        if (ngtcp2_conn_server_new(&conn, &hd.scid, &scid, &path, hd.version, &cb, &settings, &params, nullptr,
                                   c.get()) != 0)
            return nullptr;
        c->conn.reset(conn);
        ngtcp2_conn_set_tls_native_handle(conn, session);
        // The client's first destination ID (its Initial packets keep using it) and our own.
        by_cid[key(hd.dcid.data, hd.dcid.datalen)] = c;
        by_cid[key(scid.data, scid.datalen)] = c;
        connections.push_back(c);
        ++accepted;
        return c;
    }

    void reap(const PeerHandler& closed) {
        for (auto it = connections.begin(); it != connections.end();) {
            if ((*it)->done) {
                // The closed handler runs while the object is still intact, and only if the
                // connected handler was due before. A client that failed during the handshake goes
                // without either call.
                if ((*it)->connected_reported && closed) closed(**it);
                // A connection may have several IDs, so the whole index is scanned. This comes
                // before the erase below, because the comparison reads *it.
                for (auto m = by_cid.begin(); m != by_cid.end();) m = m->second == *it ? by_cid.erase(m) : std::next(m);
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
    }
};

QuicServer::QuicServer(QuicServerConfig config) : impl_(std::make_unique<Impl>()) {
    impl_->config = std::move(config);
    gnutls_certificate_credentials_t creds = nullptr;
    gnutls_certificate_allocate_credentials(&creds);
    // Owned before the files are loaded, so the throw below also frees the credentials.
    impl_->creds.reset(creds);
    if (int rc = gnutls_certificate_set_x509_key_file(creds, impl_->config.cert_chain.c_str(), impl_->config.key.c_str(),
                                                      GNUTLS_X509_FMT_PEM);
        rc < 0)
        throw std::runtime_error(std::string("certificate: ") + gnutls_strerror(rc));

    sockaddr_storage& local = impl_->local;
    if (impl_->config.ipv6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&local);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        a->sin6_port = htons(impl_->config.port);
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&local);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a->sin_port = htons(impl_->config.port);
    }
    impl_->sock = socket(local.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    auto* addr = reinterpret_cast<sockaddr*>(&local);
    if (impl_->sock < 0 || bind(impl_->sock, addr, qs::sockaddr_len(addr)) != 0)
        throw std::runtime_error(std::string("bind: ") + std::strerror(errno));
    socklen_t len = sizeof local;
    // Writes the bound address back into local. With port 0 this is where the chosen port becomes
    // known, both for port() and for the local address that accept() copies into each connection.
    getsockname(impl_->sock, addr, &len);
    port_ = ntohs(local.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(addr)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(addr)->sin_port);
    impl_->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

QuicServer::~QuicServer() {
    // The hooks point into Impl. They are removed first so that no connection can edit by_cid
    // while it is being cleared.
    for (auto& c : impl_->connections) c->issued = c->retired = nullptr;
    impl_->connections.clear();
    impl_->by_cid.clear();
    if (impl_->wake >= 0) ::close(impl_->wake);
    if (impl_->sock >= 0) ::close(impl_->sock);
}

void QuicServer::stop() {
    // The flag is set before the wake-up, so a loop roused by the eventfd sees it. It is never
    // reset: a later run() returns at once.
    impl_->stopping = true;
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(impl_->wake, &one, sizeof one);
}

// The pointer is good until reap() removes the connection at the end of a turn, so callers should
// keep the id and ask again.
QuicServer::Peer* QuicServer::peer(std::uint64_t id) {
    for (auto& c : impl_->connections)
        if (c->number == id && !c->done && !c->close_requested) return c.get();
    return nullptr;
}

void QuicServer::run() {
    Impl& s = *impl_;
    std::vector<std::uint8_t> buf(65536);
    while (!s.stopping) {
        ngtcp2_tstamp expiry = UINT64_MAX;
        for (auto& c : s.connections) expiry = std::min(expiry, ngtcp2_conn_get_expiry(c->conn.get()));
        ngtcp2_tstamp t = qs::now();
        const auto limit = static_cast<ngtcp2_tstamp>(poll_ ? poll_interval_ms_ : 1000);
        // Rounded up so that poll() does not wake just before the timer: 2.5 ms ahead gives 2 + 1
        // = 3 ms. With no connections expiry is UINT64_MAX, and the limit is applied before the
        // cast to int, which could not hold the difference.
        int timeout = expiry <= t ? 0 : static_cast<int>(std::min<ngtcp2_tstamp>((expiry - t) / 1'000'000 + 1, limit));
        pollfd fds[2] = {{s.sock, POLLIN, 0}, {s.wake, POLLIN, 0}};
        poll(fds, 2, timeout);
        for (;;) {
            sockaddr_storage from{};
            socklen_t fromlen = sizeof from;
            ssize_t n = recvfrom(s.sock, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromlen);
            if (n <= 0) break;
            // Dropped after reading, not before: unread packets would make poll() return
            // immediately on each turn.
            if (s.config.silent) continue;
            ngtcp2_version_cid vc;
            if (ngtcp2_pkt_decode_version_cid(&vc, buf.data(), static_cast<std::size_t>(n), 16) != 0) continue;
            std::shared_ptr<Connection> c;
            if (auto it = s.by_cid.find(Impl::key(vc.dcid, vc.dcidlen)); it != s.by_cid.end()) c = it->second;
            else c = s.accept(buf.data(), static_cast<std::size_t>(n), from, &handler_, &connected_);
            // A connection that finished earlier in this turn is still indexed until reap(), so
            // packets for it can arrive here and are dropped.
            if (!c || c->done) continue;
            ngtcp2_path path = c->path_from(from);
            ngtcp2_pkt_info pi{};
            // The callbacks, and through them the datagram handler, run inside this call.
            int rc = ngtcp2_conn_read_pkt(c->conn.get(), &path, &pi, buf.data(), static_cast<std::size_t>(n), qs::now());
            if (rc != 0) {
                c->fail(rc);
                continue;
            }
            // write_close() sends to this address, so it follows the last packet that was read
            // successfully. Ordinary packets use the path ngtcp2 returns.
            c->remote = from;
            if (c->handshake_done) c->report_connected();
        }
        if (poll_) poll_();
        for (auto& c : s.connections) {
            if (c->done) continue;
            if (ngtcp2_conn_get_expiry(c->conn.get()) <= qs::now()) {
                // Handles loss and idle timers. An idle timeout comes back as an error, which
                // fail() turns into a silent end.
                if (int rc = ngtcp2_conn_handle_expiry(c->conn.get(), qs::now()); rc != 0) {
                    c->fail(rc);
                    continue;
                }
            }
            c->flush();
        }
        // Kept out of the loops above, since erasing there would invalidate their iterators.
        s.reap(closed_);
    }
}

}  // namespace testing_quic
