// The lobby service through the engine's HTTPS exchange, as the client meets it: the request goes
// out with exactly the headers given, the service's refusals are responses, and the scripted
// failures of the connection are transport errors.
#include "testing/lobby-service/lobby_service.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using engine::net::HttpMethod;
using engine::net::HttpRequest;
using engine::net::HttpResponse;

// Sends sign-ins over HTTPS to a lobby service running as a child process and checks both the
// answer and what the service recorded. Each test gets its own service, certificates and ports, so
// records and scripted rules do not carry over. The service is a member and is therefore running
// before SetUp points the TLS trust at its CA. Sign-ins use the HTTPS address, while records and
// scripts go through the separate control port.
class LobbyServiceHttp : public ::testing::Test {
protected:
    // Each service makes a new CA, so the value left by an earlier test must be overwritten; that
    // is what the 1 does.
    void SetUp() override { setenv("SSL_CERT_FILE", lobby.ca_file().c_str(), 1); }

    HttpRequest sign_in(const std::string& body) const {
        return {HttpMethod::Post, lobby.base_url() + "/oidc/v1/authorize", {{"Content-Type", "application/json"}}, body};
    }

    // Construction waits until the service has printed its two ports, so requests can follow at
    // once. It knows one user, ann with the password pw.
    testing_lobby::LobbyService lobby{{"--user", "ann:pw"}};
};

TEST_F(LobbyServiceHttp, ASignInGoesOutWithExactlyTheHeadersGivenAndIsRecorded) {
    const std::string body = R"({"username":"ann","password":"pw"})";
    auto outcome = engine::net::perform(sign_in(body));
    ASSERT_TRUE(std::holds_alternative<HttpResponse>(outcome)) << std::get<std::string>(outcome);
    const auto& response = std::get<HttpResponse>(outcome);
    EXPECT_EQ(response.status, 200);
    auto token = nlohmann::json::parse(response.body);
    EXPECT_TRUE(token.contains("token") && token.contains("user_id"));

    auto seen = lobby.records();
    // Reading the record through the control port adds no entry, so the sign-in stands alone.
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0]["method"], "POST");
    EXPECT_EQ(seen[0]["path"], "/oidc/v1/authorize");
    EXPECT_EQ(seen[0]["body"], body);
    // Host is left out because its port changes from run to run. The rest must match in order too,
    // and 34 is the length of the body above.
    nlohmann::json headers = nlohmann::json::array();
    for (const auto& header : seen[0]["headers"])
        if (header[0] != "Host") headers.push_back(header);
    EXPECT_EQ(headers, nlohmann::json::parse(R"([["Content-Type","application/json"],["Content-Length","34"]])"));
}

TEST_F(LobbyServiceHttp, RefusalsArriveAsResponsesWithTheirReasonPhrase) {
    struct Case {
        std::string body;
        std::uint16_t status;
        std::string reason;
    };
    // A wrong password, an unknown user and a repeated key each get their own status; the repeated
    // username is refused although both values agree.
    for (const Case& c : {Case{R"({"username":"ann","password":"no"})", 401, "Unauthorized"},
                          Case{R"({"username":"bob","password":"pw"})", 404, "Not Found"},
                          Case{R"({"username":"ann","username":"ann","password":"pw"})", 400, "Bad Request"}}) {
        auto outcome = engine::net::perform(sign_in(c.body));
        ASSERT_TRUE(std::holds_alternative<HttpResponse>(outcome)) << c.body;
        EXPECT_EQ(std::get<HttpResponse>(outcome).status, c.status) << c.body;
        EXPECT_EQ(std::get<HttpResponse>(outcome).status_text, c.reason) << c.body;
    }
}

TEST_F(LobbyServiceHttp, ScriptedBreaksOfTheConnectionAreTransportErrors) {
    // Each rule applies to one request, so the first is spent before the second is added and
    // neither touches the last sign-in.
    for (const char* rule : {R"({"path":"/oidc/v1/authorize","close":true,"times":1})",
                             R"({"path":"/oidc/v1/authorize","truncate":10,"times":1})"}) {
        auto added = lobby.control(HttpMethod::Post, "/script", rule);
        ASSERT_TRUE(std::holds_alternative<HttpResponse>(added));
        ASSERT_EQ(std::get<HttpResponse>(added).status, 200);
        auto outcome = engine::net::perform(sign_in(R"({"username":"ann","password":"pw"})"));
        EXPECT_TRUE(std::holds_alternative<std::string>(outcome)) << rule;
    }
    // The next request is answered again.
    auto outcome = engine::net::perform(sign_in(R"({"username":"ann","password":"pw"})"));
    ASSERT_TRUE(std::holds_alternative<HttpResponse>(outcome));
    EXPECT_EQ(std::get<HttpResponse>(outcome).status, 200);
}

}  // namespace
