// The CONNECTION_CLOSE error the client sends after a local failure.
#include "engine/net/quic/ngtcp2_support.hpp"

#include <gtest/gtest.h>

namespace qs = engine::net::quic_support;

// A TLS alert is sent as 0x100 plus its number, so alert 42 becomes 298. The alert counts only
// together with NGTCP2_ERR_CRYPTO: the callback failure row also carries 42 and still expects
// NGTCP2_INTERNAL_ERROR.
TEST(QuicLocalCloseError, ARefusedHandshakeSendsTheTlsAlertAsCryptoError) {
    struct Row {
        const char* what;
        int liberr;
        std::uint8_t alert;
        std::uint64_t code;
    };
    const Row rows[] = {
        {"bad certificate", NGTCP2_ERR_CRYPTO, 42, 0x100 + 42},
        {"unknown CA", NGTCP2_ERR_CRYPTO, 48, 0x100 + 48},
        {"no application protocol", NGTCP2_ERR_CRYPTO, 120, 0x100 + 120},
        // No alert recorded, or another failure: the error ngtcp2 infers.
        {"crypto without alert", NGTCP2_ERR_CRYPTO, 0, NGTCP2_PROTOCOL_VIOLATION},
        {"callback failure", NGTCP2_ERR_CALLBACK_FAILURE, 42, NGTCP2_INTERNAL_ERROR},
        {"flow control", NGTCP2_ERR_FLOW_CONTROL, 0, NGTCP2_FLOW_CONTROL_ERROR},
    };
    for (const Row& row : rows) {
        // Names the row in a failure message, since the rows share the same assertions.
        SCOPED_TRACE(row.what);
        const ngtcp2_connection_close_error e = qs::local_close_error(row.liberr, row.alert);
        EXPECT_EQ(e.type, NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_TRANSPORT);
        EXPECT_EQ(e.error_code, row.code);
    }
}
