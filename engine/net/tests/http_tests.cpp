// Real HTTP(S) exchanges with the loopback test peer (testing/http-test-server.py).
#include "engine/net/http.hpp"
#include "testing/process.hpp"
#include "testing/tls/tls.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>

using namespace engine::net;

namespace {

// A running test server and the base URL to reach it. Given certificates, the script gets their
// chain and key and the URL is https; given null, it is plain http.
struct Peer {
    testing_process::Child child;
    std::string base;
    explicit Peer(const testing_tls::TestCerts* certs)
        : child(certs ? std::vector<std::string>{"python3", VORNA_SOURCE_DIR "/testing/http-test-server.py",
                                                 certs->chain, certs->key}
                      : std::vector<std::string>{"python3", VORNA_SOURCE_DIR "/testing/http-test-server.py"}) {
        // The port is the first line the child prints, so no fixed port is needed and the
        // constructor waits until the child has announced it.
        base = std::string(certs ? "https" : "http") + "://127.0.0.1:" + child.read_line();
    }
};

class HttpsTest : public ::testing::Test {
protected:
    // One peer serves the whole suite, which saves starting a process and making certificates for
    // each test. The certificates come first because the peer is started with their paths.
    static void SetUpTestSuite() {
        certs_ = new testing_tls::TestCerts();
        // Makes the client trust the CA behind the peer's certificate; without it the requests of
        // this suite would fail in the TLS handshake.
        setenv("SSL_CERT_FILE", certs_->ca.c_str(), 1);
        peer_ = new Peer(certs_);
    }
    static void TearDownTestSuite() {
        // The peer goes before the certificates whose files it was started with.
        delete peer_;
        delete certs_;
        unsetenv("SSL_CERT_FILE");
    }
    static inline testing_tls::TestCerts* certs_ = nullptr;
    static inline Peer* peer_ = nullptr;
};

// Unwraps an outcome that should be a response. A transport error is recorded as a failure and an
// empty response returned, so the test goes on to its own checks instead of throwing from
// std::get.
HttpResponse expect_response(const HttpOutcome& out) {
    if (auto* error = std::get_if<std::string>(&out)) ADD_FAILURE() << "transport error: " << *error;
    return std::holds_alternative<HttpResponse>(out) ? std::get<HttpResponse>(out) : HttpResponse{};
}

}  // namespace

TEST_F(HttpsTest, EveryStatusIsAResponseWithTheStandardPhrase) {
    struct Case { std::uint16_t status; const char* text; };
    // 599 has no standard phrase and shows the fallback text "ERROR".
    for (Case c : {Case{200, "OK"}, Case{201, "Created"}, Case{404, "Not Found"}, Case{409, "Conflict"},
                   Case{500, "Internal Server Error"}, Case{599, "ERROR"}}) {
        HttpResponse r = expect_response(perform({HttpMethod::Get, peer_->base + "/status/" + std::to_string(c.status), {}, {}}));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.status_text, c.text);
        EXPECT_EQ(r.body, "status " + std::to_string(c.status));
        EXPECT_EQ(r.url, peer_->base + "/status/" + std::to_string(c.status));
        bool seen = false;
        // Other headers may be present too, so one match anywhere in the list is enough.
        for (auto& [n, v] : r.headers) seen |= n == "X-Test" && v == "yes";
        EXPECT_TRUE(seen);
    }
}

TEST_F(HttpsTest, SendsMethodHeadersAndBodyExactlyAsGiven) {
    // The peer's /echo answers with the request as it received it, so expected is the full text on
    // the wire, with PORT standing for the peer's port.
    struct Case { HttpMethod method; HttpHeaders headers; std::string body; std::string expected; };
    // X-B before X-A shows that headers keep the given order and are not sorted. Content-Length
    // follows them and counts bytes: {"a":1} has 7. An empty POST still states a length of 0. The
    // 2000-byte PUT shows that no Expect header is added for a longer body.
    const std::vector<Case> cases = {
        {HttpMethod::Get, {{"Authorization", "Bearer t"}}, "",
         "GET /echo HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAuthorization: Bearer t\r\n\r\n"},
        {HttpMethod::Post, {{"Content-Type", "application/json"}, {"X-B", "2"}, {"X-A", "1"}}, "{\"a\":1}",
         "POST /echo HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nContent-Type: application/json\r\nX-B: 2\r\nX-A: 1\r\n"
         "Content-Length: 7\r\n\r\n{\"a\":1}"},
        {HttpMethod::Post, {}, "", "POST /echo HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nContent-Length: 0\r\n\r\n"},
        {HttpMethod::Put, {{"Content-Type", "application/json"}}, std::string(2000, 'x'),
         "PUT /echo HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nContent-Type: application/json\r\nContent-Length: 2000\r\n\r\n" +
             std::string(2000, 'x')},
        {HttpMethod::Delete, {{"Authorization", "Bearer t"}}, "",
         "DELETE /echo HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAuthorization: Bearer t\r\n\r\n"},
        // a body given with GET or DELETE is not sent, and the method stays what it is
        {HttpMethod::Get, {}, "{\"a\":1}", "GET /echo HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n"},
        {HttpMethod::Delete, {}, "{\"a\":1}", "DELETE /echo HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n"},
    };
    std::string port = peer_->base.substr(peer_->base.rfind(':') + 1);
    for (const Case& c : cases) {
        HttpResponse r = expect_response(perform({c.method, peer_->base + "/echo", c.headers, c.body}));
        std::string expected = c.expected;
        // Replaces the first PORT, which is in the Host line, ahead of any headers or body given
        // by the case.
        expected.replace(expected.find("PORT"), 4, port);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, expected) << http_method_name(c.method);
    }
}

TEST_F(HttpsTest, ABodyAboveTheLimitIsATransportError) {
    HttpResponse fits = expect_response(perform({HttpMethod::Get, peer_->base + "/big/100000", {}, {}}));
    EXPECT_EQ(fits.body.size(), 100000u);
    // One byte above the limit, the smallest size that must be refused. The result has to be an
    // error text, not a response with a shortened body.
    HttpOutcome out = perform({HttpMethod::Get, peer_->base + "/big/" + std::to_string(max_response_body + 1), {}, {}});
    ASSERT_TRUE(std::holds_alternative<std::string>(out));
    EXPECT_NE(std::get<std::string>(out).find("larger than"), std::string::npos) << std::get<std::string>(out);
}

TEST(Http, OnlyHttpAndHttpsUrlsAreRequested) {
    // The file URL names a path found on many Linux systems, so a client that accepted the scheme
    // could return its contents.
    for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1/x", "gopher://127.0.0.1/", "dict://127.0.0.1/x"}) {
        SCOPED_TRACE(url);
        HttpOutcome out = perform({HttpMethod::Get, url, {}, {}});
        ASSERT_TRUE(std::holds_alternative<std::string>(out));
        // refused for its scheme, before anything is read or connected
        EXPECT_NE(std::get<std::string>(out).find("Protocol"), std::string::npos) << std::get<std::string>(out);
    }
}

TEST_F(HttpsTest, TimeoutIsATransportError) {
    // Long enough for the TLS handshake on a loaded machine, so the timeout hits the hanging
    // answer; curl words it "timed out" there and "timeout" during a handshake.
    HttpRequest req{HttpMethod::Get, peer_->base + "/hang", {}, {}, std::chrono::milliseconds(2000)};
    HttpOutcome out = perform(req);
    ASSERT_TRUE(std::holds_alternative<std::string>(out));
    const std::string& error = std::get<std::string>(out);
    EXPECT_TRUE(error.find("timed out") != std::string::npos || error.find("timeout") != std::string::npos) << error;
}

TEST(Https, CertificateFromAnUntrustedCaIsRefused) {
    // Two separate CAs: the peer presents a certificate from the first, while the client is told
    // to trust only the second.
    testing_tls::TestCerts served("Server CA"), trusted("Other CA");
    Peer peer(&served);
    setenv("SSL_CERT_FILE", trusted.ca.c_str(), 1);
    HttpOutcome out = perform({HttpMethod::Get, peer.base + "/status/200", {}, {}});
    // Unset before the assertions, because a failed ASSERT returns at once and would leave the
    // variable set for later tests.
    unsetenv("SSL_CERT_FILE");
    ASSERT_TRUE(std::holds_alternative<std::string>(out));
    // The wording comes from the TLS side, so the test only asks that there is some text.
    EXPECT_FALSE(std::get<std::string>(out).empty());
}

TEST(Https, HostNameMustMatchTheCertificate) {
    // The certificate names 127.0.0.1 and ::1, not "localhost".
    testing_tls::TestCerts certs;
    Peer peer(&certs);
    // The CA is trusted here, which leaves the host name as the reason for refusal.
    setenv("SSL_CERT_FILE", certs.ca.c_str(), 1);
    std::string url = peer.base;
    url.replace(url.find("127.0.0.1"), 9, "localhost");
    HttpOutcome out = perform({HttpMethod::Get, url + "/status/200", {}, {}});
    unsetenv("SSL_CERT_FILE");
    ASSERT_TRUE(std::holds_alternative<std::string>(out));
}

TEST(Http, PlainHttpWorks) {
    // Null certificates start the peer without TLS, so SSL_CERT_FILE plays no part.
    Peer peer(nullptr);
    HttpResponse r = expect_response(perform({HttpMethod::Get, peer.base + "/status/204", {}, {}}));
    EXPECT_EQ(r.status, 204);
    EXPECT_EQ(r.status_text, "No Content");
}

TEST(Http, RefusedConnectionIsATransportError) {
    // A port that was just bound and released: nothing listens there.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still 0 from the zeroed struct, so the system picks a free port.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    // Reads back the port that was picked; it is in network byte order, hence the ntohs when the
    // URL is built.
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    HttpOutcome out = perform({HttpMethod::Get, "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/", {}, {}});
    ASSERT_TRUE(std::holds_alternative<std::string>(out));
    EXPECT_FALSE(std::get<std::string>(out).empty());
}
