// Pieces of an ngtcp2 + GnuTLS QUIC endpoint that the client and the loopback test server share:
// clock, randomness, connection-id callbacks, TLS credentials and error texts.
#pragma once

#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine::net::quic_support {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::string_view kAlpn = "vorna";
inline constexpr std::uint64_t kIdleTimeout = 30ull * NGTCP2_SECONDS;
// Packets stay within the QUIC minimum so the datagram limit does not depend on the path.
inline constexpr std::size_t kMaxUdpPayload = 1200;
inline constexpr std::size_t kMaxDatagramFrame = 65535;
// TLS 1.3 only, as QUIC requires.
inline constexpr const char* kPriority =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:+CHACHA20-POLY1305:+AES-128-CCM:"
    "-GROUP-ALL:+GROUP-SECP256R1:+GROUP-X25519:+GROUP-SECP384R1:+GROUP-SECP521R1:%DISABLE_TLS13_COMPAT_MODE";

ngtcp2_tstamp now();
void random_bytes(std::uint8_t* dest, std::size_t len);
ngtcp2_cid random_cid(std::size_t len);

// The callbacks both sides install the same way (randomness, new connection ids, key update,
// crypto context clean-up, path challenges, version negotiation, crypto data).
void set_common_callbacks(ngtcp2_callbacks& callbacks);

// Transport parameters: no streams, DATAGRAM frames, the idle timeout.
ngtcp2_transport_params transport_params();
ngtcp2_settings settings();

struct CredentialsDeleter {
    void operator()(gnutls_certificate_credentials_st* c) const { gnutls_certificate_free_credentials(c); }
};
using Credentials = std::unique_ptr<gnutls_certificate_credentials_st, CredentialsDeleter>;
struct SessionDeleter {
    void operator()(gnutls_session_int* s) const { gnutls_deinit(s); }
};
using Session = std::unique_ptr<gnutls_session_int, SessionDeleter>;
struct ConnDeleter {
    void operator()(ngtcp2_conn* c) const { ngtcp2_conn_del(c); }
};
using Conn = std::unique_ptr<ngtcp2_conn, ConnDeleter>;

// Offers exactly the ALPN id `vorna` and requires it to be negotiated.
int set_alpn(gnutls_session_t session);
// True when the negotiated ALPN id is `vorna`.
bool alpn_is_ours(gnutls_session_t session);

// A readable text for a connection-close error received from the peer or set locally.
std::string close_error_text(const ngtcp2_connection_close_error& error);

// The error this endpoint closes with after ngtcp2 reported `liberr`: a refused TLS handshake
// (NGTCP2_ERR_CRYPTO with the alert TLS raised) is CRYPTO_ERROR + alert (RFC 9001, 4.8), so the
// peer learns why; everything else is the transport error ngtcp2 infers from `liberr`.
ngtcp2_connection_close_error local_close_error(int liberr, std::uint8_t tls_alert);

// The packet that carries CONNECTION_CLOSE with this error; empty when none can be written.
Bytes connection_close_packet(ngtcp2_conn* conn, const ngtcp2_connection_close_error& error);

// socklen of a sockaddr by family.
socklen_t sockaddr_len(const sockaddr* addr);

}  // namespace engine::net::quic_support
