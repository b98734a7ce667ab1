// The ngtcp2 + GnuTLS client transport: one thread per connection owns its UDP socket, its
// ngtcp2 connection and its TLS session; the frame loop talks to it through a locked mailbox.
#include "engine/net/channel.hpp"
#include "engine/net/quic/ngtcp2_support.hpp"
#include "engine/net/quic/quic.hpp"

#include <ngtcp2/ngtcp2_crypto_gnutls.h>
#include <gnutls/x509.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace engine::net {

namespace qs = quic_support;

namespace {

// The type byte and the length (up to 4 bytes) of a DATAGRAM frame.
constexpr std::size_t kDatagramFrameOverhead = 5;
// Datagrams held per direction. The world takes the received ones every frame and the worker
// sends as fast as the connection allows, so thousands waiting means a stalled reader or a
// flooding peer; the bound keeps that from growing the memory without end.
constexpr std::size_t kMaxQueuedDatagrams = 4096;


constexpr log::Logger lg{"engine::net::quic"};

void to_sockaddr(const IpAddress& ip, std::uint16_t port, sockaddr_storage& out) {
    std::memset(&out, 0, sizeof out);
    if (ip.family == IpAddress::Family::V4) {
        auto* a = reinterpret_cast<sockaddr_in*>(&out);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        std::memcpy(&a->sin_addr, ip.bytes.data(), 4);
    } else {
        auto* a = reinterpret_cast<sockaddr_in6*>(&out);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        std::memcpy(&a->sin6_addr, ip.bytes.data(), 16);
    }
}

// One connection: the mailbox shared with the frame loop, and the network thread's own state.
class Worker {
public:
    Worker(ConnectionId id, Sender<QuicEvent> events) : id_(id), events_(std::move(events)) {}
    ~Worker() {
        stop();
        if (thread_.joinable()) thread_.join();
        if (!ended_) log_datagram_counts("closed");
        if (wake_ >= 0) ::close(wake_);
        if (sock_ >= 0) ::close(sock_);
    }

    // Sets up socket, TLS and the ngtcp2 connection on the calling thread, then starts the thread.
    std::optional<std::string> start(const QuicConfig& config) {
        if (auto error = setup(config)) return error;
        try {
            thread_ = std::thread([this] {
                pthread_setname_np(pthread_self(), "vorna-quic");
                run();
            });
        } catch (const std::system_error& e) {
            return std::string(e.what());
        }
        return std::nullopt;
    }

    void stop() {
        closing_ = true;
        wake();
    }
    bool connected() const { return connected_ && !ended_; }

    std::optional<std::string> send(std::span<const std::uint8_t> payload) {
        if (!connected()) return std::string("the connection is not established");
        if (payload.size() > max_payload_)
            return fmt::format("payload of {} bytes exceeds the datagram limit of {} bytes", payload.size(),
                               max_payload_.load());
        {
            std::lock_guard lock(mutex_);
            if (outgoing_.size() >= kMaxQueuedDatagrams)
                return fmt::format("{} datagrams are waiting to be sent already", outgoing_.size());
            outgoing_.emplace_back(payload.begin(), payload.end());
        }
        wake();
        return std::nullopt;
    }

    void take_datagrams(std::deque<Payload>& into) {
        std::lock_guard lock(mutex_);
        for (auto& d : incoming_) into.push_back(std::move(d));
        incoming_.clear();
    }

private:
    std::optional<std::string> setup(const QuicConfig& config) {
        if (config.channels.size() != 1 || config.channels[0] != ChannelKind::Unreliable)
            return std::string("exactly one unreliable channel is supported");
        if (config.server.family != config.bind.family)
            return std::string("the bind address and the server address are of different families");
        to_sockaddr(config.server, config.port, remote_);
        to_sockaddr(config.bind, config.bind_port, local_);
        int family = remote_.ss_family;
        sock_ = socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (sock_ < 0) return fmt::format("socket: {}", std::strerror(errno));
        auto* local = reinterpret_cast<sockaddr*>(&local_);
        auto* remote = reinterpret_cast<sockaddr*>(&remote_);
        if (bind(sock_, local, qs::sockaddr_len(local)) != 0) return fmt::format("bind: {}", std::strerror(errno));
        if (connect(sock_, remote, qs::sockaddr_len(remote)) != 0)
            return fmt::format("connect: {}", std::strerror(errno));
        socklen_t len = sizeof local_;
        getsockname(sock_, local, &len);
        wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wake_ < 0) return fmt::format("eventfd: {}", std::strerror(errno));

        gnutls_certificate_credentials_t creds = nullptr;
        if (gnutls_certificate_allocate_credentials(&creds) != 0) return std::string("out of memory");
        creds_.reset(creds);
        const char* ca = std::getenv("SSL_CERT_FILE");
        int loaded = ca && *ca ? gnutls_certificate_set_x509_trust_file(creds, ca, GNUTLS_X509_FMT_PEM)
                               : gnutls_certificate_set_x509_system_trust(creds);
        if (loaded < 0)
            return fmt::format("could not load the trusted certificate authorities: {}", gnutls_strerror(loaded));

        gnutls_session_t session = nullptr;
        if (gnutls_init(&session, GNUTLS_CLIENT | GNUTLS_ENABLE_EARLY_DATA | GNUTLS_NO_END_OF_EARLY_DATA) != 0)
            return std::string("gnutls_init failed");
        session_.reset(session);
        if (int rc = gnutls_priority_set_direct(session, qs::kPriority, nullptr); rc != 0)
            return fmt::format("TLS priorities: {}", gnutls_strerror(rc));
        if (ngtcp2_crypto_gnutls_configure_client_session(session) != 0) return std::string("TLS setup failed");
        conn_ref_.get_conn = [](ngtcp2_crypto_conn_ref* ref) { return static_cast<Worker*>(ref->user_data)->conn_.get(); };
        conn_ref_.user_data = this;
        gnutls_session_set_ptr(session, &conn_ref_);
        gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, creds);
        qs::set_alpn(session);
        // Verifies chain and name (an IP literal matches the certificate's IP SAN). No SNI is
        // sent for an IP literal; a host name would be sent as SNI.
        name_ = config.server_name;
        gnutls_session_set_verify_cert(session, name_.c_str(), 0);
        if (!IpAddress::parse(name_))
            gnutls_server_name_set(session, GNUTLS_NAME_DNS, name_.data(), name_.size());

        ngtcp2_callbacks cb{};
        qs::set_common_callbacks(cb);
        cb.client_initial = ngtcp2_crypto_client_initial_cb;
        cb.recv_retry = ngtcp2_crypto_recv_retry_cb;
        cb.handshake_completed = [](ngtcp2_conn*, void* user) { return static_cast<Worker*>(user)->on_handshake(); };
        cb.recv_datagram = [](ngtcp2_conn*, std::uint32_t, const std::uint8_t* data, std::size_t len, void* user) {
            static_cast<Worker*>(user)->on_datagram(data, len);
            return 0;
        };
        ngtcp2_cid dcid = qs::random_cid(18), scid = qs::random_cid(16);
        ngtcp2_path path{{local, qs::sockaddr_len(local)}, {remote, qs::sockaddr_len(remote)}, nullptr};
        ngtcp2_settings settings = qs::settings();
        // A server that never answers ends the attempt as a failed connection, well before the
        // link's own 40 s guard.
        settings.handshake_timeout = qs::kIdleTimeout;
        ngtcp2_transport_params params = qs::transport_params();
        ngtcp2_conn* conn = nullptr;
        if (int rc = ngtcp2_conn_client_new(&conn, &dcid, &scid, &path, NGTCP2_PROTO_VER_V1, &cb, &settings, &params,
                                            nullptr, this);
            rc != 0)
            return fmt::format("ngtcp2_conn_client_new: {}", ngtcp2_strerror(rc));
        conn_.reset(conn);
        ngtcp2_conn_set_tls_native_handle(conn, session);
        return std::nullopt;
    }

    int on_handshake() {
        if (!qs::alpn_is_ours(session_.get())) {
            failure_ = "the server did not agree to the application protocol";
            return NGTCP2_ERR_CALLBACK_FAILURE;
        }
        const ngtcp2_transport_params* remote = ngtcp2_conn_get_remote_transport_params(conn_.get());
        if (!remote || remote->max_datagram_frame_size == 0) {
            failure_ = "the server does not accept DATAGRAM frames";
            return NGTCP2_ERR_CALLBACK_FAILURE;
        }
        // Frame: type byte + length (up to 4 bytes); packet: flags, DCID, packet number, AEAD tag.
        std::size_t packet_limit = qs::kMaxUdpPayload - 1 - ngtcp2_conn_get_dcid(conn_.get())->datalen - 4 - 16 - 5;
        // A peer must take a frame as large as one of our packets can carry: with less, a packet
        // that fits the wire would be refused by the peer (and the limit below would wrap around).
        if (remote->max_datagram_frame_size < packet_limit + kDatagramFrameOverhead) {
            failure_ = fmt::format("the server accepts DATAGRAM frames of at most {} bytes, too small for a packet of {} bytes",
                                   remote->max_datagram_frame_size, packet_limit + kDatagramFrameOverhead);
            return NGTCP2_ERR_CALLBACK_FAILURE;
        }
        std::size_t frame_limit = remote->max_datagram_frame_size - kDatagramFrameOverhead;
        max_payload_ = std::min(frame_limit, packet_limit);
        connected_ = true;
        established_ = true;
        events_.send({QuicEvent::Kind::Established, id_, {}});
        return 0;
    }

    void on_datagram(const std::uint8_t* data, std::size_t len) {
        std::lock_guard lock(mutex_);
        // Datagrams may be lost anyway: past the bound the oldest unread one goes.
        ++datagrams_received_;
        if (incoming_.size() >= kMaxQueuedDatagrams) {
            incoming_.pop_front();
            ++datagrams_dropped_;
        }
        incoming_.emplace_back(data, data + len);
    }

    // What the network side took in over the connection's life: a measure against what the
    // peer says it sent (datagrams dropped here never reached the application).
    void log_datagram_counts(std::string_view how) {
        std::lock_guard lock(mutex_);
        lg.debug("connection {} {}: {} datagrams received, {} dropped unread", id_, how, datagrams_received_,
                 datagrams_dropped_);
    }

    void wake() {
        if (wake_ < 0) return;
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = write(wake_, &one, sizeof one);
    }

    // The text for a failure before establishment.
    std::string failure_text(int liberr) {
        if (!failure_.empty()) return failure_;
        if (liberr == NGTCP2_ERR_DRAINING || liberr == NGTCP2_ERR_CLOSING) {  // the peer closed it
            ngtcp2_connection_close_error e;
            ngtcp2_conn_get_connection_close_error(conn_.get(), &e);
            return qs::close_error_text(e);
        }
        // All bits set: no verification has happened.
        unsigned status = gnutls_session_get_verify_cert_status(session_.get());
        if (status != 0 && status != static_cast<unsigned>(-1)) {
            gnutls_datum_t out{};
            std::string text = "certificate verification failed";
            if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &out, 0) == 0) {
                text += ": " + std::string(reinterpret_cast<char*>(out.data), out.size);
                gnutls_free(out.data);
            }
            while (!text.empty() && text.back() == ' ') text.pop_back();
            return text;
        }
        if (liberr == NGTCP2_ERR_IDLE_CLOSE || liberr == NGTCP2_ERR_HANDSHAKE_TIMEOUT)
            return "the handshake timed out";
        if (std::uint8_t alert = ngtcp2_conn_get_tls_alert(conn_.get()); alert != 0) {
            const char* name = gnutls_alert_get_name(static_cast<gnutls_alert_description_t>(alert));
            return fmt::format("TLS handshake failed: {}", name ? name : "alert");
        }
        return fmt::format("QUIC error: {}", ngtcp2_strerror(liberr));
    }

    // Ends the connection after an error from ngtcp2 (or the peer's close).
    void end(int liberr) {
        if (ended_) return;
        ended_ = true;
        connected_ = false;
        log_datagram_counts("ended");
        if (closing_) return;  // closed here: nothing to report
        if (established_) {
            lg.debug("connection {} lost: {}", id_, failure_text(liberr));
            events_.send({QuicEvent::Kind::Lost, id_, {}});
        } else {
            std::string text = failure_text(liberr);
            bool timed_out = liberr == NGTCP2_ERR_IDLE_CLOSE || liberr == NGTCP2_ERR_HANDSHAKE_TIMEOUT;
            events_.send({QuicEvent::Kind::Failed, id_, std::move(text), timed_out && failure_.empty()});
        }
        // Tell the peer, unless it closed the connection itself.
        if (liberr != NGTCP2_ERR_DRAINING && liberr != NGTCP2_ERR_IDLE_CLOSE && liberr != NGTCP2_ERR_HANDSHAKE_TIMEOUT) {
            write_close(qs::local_close_error(liberr, ngtcp2_conn_get_tls_alert(conn_.get())));
        }
    }

    // Ends an attempt that never reached the server; there is no peer to send CONNECTION_CLOSE to.
    void refuse(std::string text) {
        ended_ = true;
        connected_ = false;
        if (!closing_) events_.send({QuicEvent::Kind::Failed, id_, std::move(text)});
    }

    void write_close(const ngtcp2_connection_close_error& e) {
        qs::Bytes packet = qs::connection_close_packet(conn_.get(), e);
        if (!packet.empty()) [[maybe_unused]] auto sent = ::send(sock_, packet.data(), packet.size(), 0);
    }

    // Writes queued datagrams, then whatever else ngtcp2 has to send. False on a fatal error.
    bool flush() {
        std::uint8_t buf[qs::kMaxUdpPayload];
        ngtcp2_path_storage ps;
        ngtcp2_path_storage_zero(&ps);
        ngtcp2_pkt_info pi{};
        bool blocked = false;
        for (;;) {
            Payload datagram;
            bool have = false;
            {
                std::lock_guard lock(mutex_);
                if (connected_ && !blocked && !outgoing_.empty()) {
                    datagram = std::move(outgoing_.front());
                    outgoing_.pop_front();
                    have = true;
                }
            }
            ngtcp2_ssize n;
            int accepted = 0;
            if (have) {
                ngtcp2_vec vec{datagram.data(), datagram.size()};
                n = ngtcp2_conn_writev_datagram(conn_.get(), &ps.path, &pi, buf, sizeof buf, &accepted,
                                                NGTCP2_WRITE_DATAGRAM_FLAG_NONE, 0, &vec, 1, qs::now());
                if (n == NGTCP2_ERR_INVALID_ARGUMENT || n == NGTCP2_ERR_INVALID_STATE) {
                    lg.warn("datagram of {} bytes dropped: {}", datagram.size(), ngtcp2_strerror(static_cast<int>(n)));
                    continue;
                }
                if (n >= 0 && !accepted) {  // not sent now (congestion or a full packet): keep it first
                    std::lock_guard lock(mutex_);
                    outgoing_.push_front(std::move(datagram));
                    blocked = true;
                }
            } else {
                n = ngtcp2_conn_write_pkt(conn_.get(), &ps.path, &pi, buf, sizeof buf, qs::now());
            }
            if (n < 0) {
                end(static_cast<int>(n));
                return false;
            }
            if (n == 0) {
                if (have) continue;  // blocked datagram: let write_pkt send what else is due
                return true;
            }
            [[maybe_unused]] auto sent = ::send(sock_, buf, static_cast<std::size_t>(n), 0);
        }
    }

    void run() {
        std::uint8_t buf[65536];
        if (!flush()) return;
        while (!ended_) {
            if (closing_) {
                ngtcp2_connection_close_error e;
                ngtcp2_connection_close_error_set_application_error(&e, 0, nullptr, 0);
                write_close(e);
                ended_ = true;
                connected_ = false;
                return;
            }
            ngtcp2_tstamp expiry = ngtcp2_conn_get_expiry(conn_.get());
            ngtcp2_tstamp t = qs::now();
            int timeout_ms = expiry <= t ? 0 : static_cast<int>(std::min<ngtcp2_tstamp>((expiry - t) / 1'000'000 + 1, 1000));
            pollfd fds[2] = {{sock_, POLLIN, 0}, {wake_, POLLIN, 0}};
            poll(fds, 2, timeout_ms);
            if (fds[1].revents & POLLIN) {
                std::uint64_t v;
                [[maybe_unused]] auto n = read(wake_, &v, sizeof v);
            }
            if (closing_) continue;
            // Woken only to send (or by a timer): nothing to read, so no read that would fail.
            const bool readable = (fds[0].revents & (POLLIN | POLLERR)) != 0;
            while (readable) {
                ssize_t n = recv(sock_, buf, sizeof buf, 0);
                if (n < 0 && errno == ECONNREFUSED && !established_) {
                    // Nothing listens there: say so now instead of waiting out the handshake.
                    refuse("connection refused: nothing listens at the server's address");
                    return;
                }
                if (n < 0) break;  // EAGAIN, or an ICMP error later on: the idle timer decides
                ngtcp2_path path{{reinterpret_cast<sockaddr*>(&local_), qs::sockaddr_len(reinterpret_cast<sockaddr*>(&local_))},
                                 {reinterpret_cast<sockaddr*>(&remote_), qs::sockaddr_len(reinterpret_cast<sockaddr*>(&remote_))},
                                 nullptr};
                ngtcp2_pkt_info pi{};
                int rc = ngtcp2_conn_read_pkt(conn_.get(), &path, &pi, buf, static_cast<std::size_t>(n), qs::now());
                if (rc != 0) {
                    end(rc);
                    return;
                }
            }
            if (ngtcp2_conn_get_expiry(conn_.get()) <= qs::now()) {
                if (int rc = ngtcp2_conn_handle_expiry(conn_.get(), qs::now()); rc != 0) {
                    end(rc);
                    return;
                }
            }
            if (!flush()) return;
        }
    }

    ConnectionId id_;
    Sender<QuicEvent> events_;
    std::thread thread_;
    int sock_ = -1, wake_ = -1;
    sockaddr_storage local_{}, remote_{};
    std::string name_;
    qs::Credentials creds_;
    qs::Session session_;
    qs::Conn conn_;
    ngtcp2_crypto_conn_ref conn_ref_{};
    std::string failure_;  // set by a callback that refused the handshake

    std::atomic<bool> closing_{false}, connected_{false}, ended_{false};
    bool established_ = false;
    std::atomic<std::size_t> max_payload_{0};
    std::mutex mutex_;
    std::deque<Payload> outgoing_, incoming_;
    std::uint64_t datagrams_received_ = 0, datagrams_dropped_ = 0;  // guarded by mutex_
};

class Ngtcp2Transport final : public QuicTransport {
public:
    Ngtcp2Transport() {
        auto [tx, rx] = channel<QuicEvent>();
        sender_ = std::make_unique<Sender<QuicEvent>>(std::move(tx));
        receiver_ = std::make_unique<Receiver<QuicEvent>>(std::move(rx));
    }

    std::variant<ConnectionId, std::string> open(const QuicConfig& config) override {
        ConnectionId id = next_id_++;
        auto worker = std::make_unique<Worker>(id, *sender_);
        if (auto error = worker->start(config)) return *error;
        workers_.emplace(id, std::move(worker));
        return id;
    }
    void close(ConnectionId id) override {
        // The worker's destructor sends CONNECTION_CLOSE and joins its thread.
        workers_.erase(id);
    }
    bool connected(ConnectionId id) const override {
        auto it = workers_.find(id);
        return it != workers_.end() && it->second->connected();
    }
    std::optional<std::string> send(ConnectionId id, std::span<const std::uint8_t> payload) override {
        auto it = workers_.find(id);
        if (it == workers_.end()) return std::string("no such connection");
        return it->second->send(payload);
    }
    std::vector<QuicEvent> take_events() override {
        std::vector<QuicEvent> out;
        while (auto e = receiver_->try_recv())
            if (workers_.count(e->id)) out.push_back(std::move(*e));  // none for closed connections
        return out;
    }
    void take_datagrams(ConnectionId id, std::deque<Payload>& into) override {
        if (auto it = workers_.find(id); it != workers_.end()) it->second->take_datagrams(into);
    }

private:
    std::unique_ptr<Sender<QuicEvent>> sender_;
    std::unique_ptr<Receiver<QuicEvent>> receiver_;
    std::map<ConnectionId, std::unique_ptr<Worker>> workers_;
    ConnectionId next_id_ = 1;
};

}  // namespace

std::unique_ptr<QuicTransport> make_ngtcp2_transport() { return std::make_unique<Ngtcp2Transport>(); }

}  // namespace engine::net
