/*
 * Supplies the setup, randomness and error handling for a QUIC endpoint on ngtcp2 and GnuTLS.
 * Callbacks, settings and transport parameters are filled in before a connection is created, and
 * the ALPN is set before the handshake; alpn_is_ours checks the outcome afterwards. On failure,
 * local_close_error turns a library error into a close error, which connection_close_packet writes
 * as a packet.
 */
#include "engine/net/quic/ngtcp2_support.hpp"

#include <gnutls/crypto.h>
#include <netinet/in.h>

#include <fmt/format.h>

#include <chrono>

namespace engine::net::quic_support {

ngtcp2_tstamp now() {
    // The steady clock cannot jump back when the system time is adjusted, which would upset
    // ngtcp2's timers.
    return static_cast<ngtcp2_tstamp>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void random_bytes(std::uint8_t* dest, std::size_t len) { gnutls_rnd(GNUTLS_RND_RANDOM, dest, len); }

ngtcp2_cid random_cid(std::size_t len) {
    ngtcp2_cid cid{};
    // len must not exceed NGTCP2_MAX_CIDLEN, the capacity of cid.data.
    cid.datalen = len;
    random_bytes(cid.data, len);
    return cid;
}

namespace {

void on_rand(std::uint8_t* dest, std::size_t len, const ngtcp2_rand_ctx*) { random_bytes(dest, len); }

int on_new_connection_id(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token, std::size_t cidlen, void*) {
    *cid = random_cid(cidlen);
    // The token has this fixed size whatever cidlen is.
    random_bytes(token, NGTCP2_STATELESS_RESET_TOKENLEN);
    return 0;
}

}  // namespace

// Leaves the other members of cb alone, so the caller zeroes it first and adds the callbacks
// specific to its role.
void set_common_callbacks(ngtcp2_callbacks& cb) {
    cb.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
    cb.encrypt = ngtcp2_crypto_encrypt_cb;
    cb.decrypt = ngtcp2_crypto_decrypt_cb;
    cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
    cb.rand = on_rand;
    cb.get_new_connection_id = on_new_connection_id;
    cb.update_key = ngtcp2_crypto_update_key_cb;
    cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
    cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
    cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
    cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
}

ngtcp2_transport_params transport_params() {
    ngtcp2_transport_params params;
    ngtcp2_transport_params_default(&params);
    // Zero limits keep the peer from opening streams; DATAGRAM frames do not count against them.
    params.initial_max_streams_bidi = 0;
    params.initial_max_streams_uni = 0;
    params.initial_max_data = 1 << 20;
    params.max_idle_timeout = kIdleTimeout;
    params.max_datagram_frame_size = kMaxDatagramFrame;
    return params;
}

ngtcp2_settings settings() {
    ngtcp2_settings s;
    ngtcp2_settings_default(&s);
    s.initial_ts = now();
    s.max_tx_udp_payload_size = kMaxUdpPayload;
    // Without path MTU discovery, ngtcp2 does not probe for packets larger than the 1200 bytes set
    // above.
    s.no_pmtud = 1;
    return s;
}

int set_alpn(gnutls_session_t session) {
    gnutls_datum_t proto{reinterpret_cast<unsigned char*>(const_cast<char*>(kAlpn.data())),
                         static_cast<unsigned>(kAlpn.size())};
    return gnutls_alpn_set_protocols(session, &proto, 1, GNUTLS_ALPN_MANDATORY);
}

bool alpn_is_ours(gnutls_session_t session) {
    gnutls_datum_t selected{};
    // A session that negotiated no protocol gives an error here and counts as not ours.
    if (gnutls_alpn_get_selected_protocol(session, &selected) != 0) return false;
    return std::string_view(reinterpret_cast<const char*>(selected.data), selected.size) == kAlpn;
}

std::string close_error_text(const ngtcp2_connection_close_error& e) {
    // The reason is not terminated, so its length comes from reasonlen; a null pointer gives an
    // empty string.
    std::string reason(reinterpret_cast<const char*>(e.reason), e.reason ? e.reasonlen : 0);
    std::string text;
    if (e.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION) {
        text = fmt::format("closed by the peer (application error {})", e.error_code);
    } else if (e.error_code >= NGTCP2_CRYPTO_ERROR && e.error_code <= NGTCP2_CRYPTO_ERROR + 0xff) {
        // The low byte of a CRYPTO_ERROR code is the TLS alert: 0x12a minus 0x100 is 42, bad
        // certificate.
        auto alert = static_cast<gnutls_alert_description_t>(e.error_code - NGTCP2_CRYPTO_ERROR);
        const char* name = gnutls_alert_get_name(alert);
        text = fmt::format("TLS handshake refused by the peer: {}", name ? name : "unknown alert");
    } else {
        text = fmt::format("closed by the peer (transport error 0x{:x})", e.error_code);
    }
    if (!reason.empty()) text += ": " + reason;
    return text;
}

ngtcp2_connection_close_error local_close_error(int liberr, std::uint8_t tls_alert) {
    ngtcp2_connection_close_error e;
    ngtcp2_connection_close_error_default(&e);
    // Without a recorded alert, even NGTCP2_ERR_CRYPTO takes the general mapping below.
    if (liberr == NGTCP2_ERR_CRYPTO && tls_alert != 0)
        ngtcp2_connection_close_error_set_transport_error_tls_alert(&e, tls_alert, nullptr, 0);
    else
        ngtcp2_connection_close_error_set_transport_error_liberr(&e, liberr, nullptr, 0);
    return e;
}

Bytes connection_close_packet(ngtcp2_conn* conn, const ngtcp2_connection_close_error& error) {
    Bytes buf(kMaxUdpPayload);
    ngtcp2_path_storage ps;
    ngtcp2_path_storage_zero(&ps);
    ngtcp2_pkt_info pi{};
    ngtcp2_ssize n = ngtcp2_conn_write_connection_close(conn, &ps.path, &pi, buf.data(), buf.size(), &error, now());
    // Zero (nothing to write) and negative results (errors) both become an empty buffer, so
    // callers test only for empty.
    buf.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return buf;
}

socklen_t sockaddr_len(const sockaddr* addr) {
    // Every family except AF_INET6 gets the IPv4 length.
    return addr->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

}  // namespace engine::net::quic_support
