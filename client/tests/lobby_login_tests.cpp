/*
 * Checks sign-in and registration from the typed credentials to the resulting state, token and
 * notification. Entering SignIn or Register writes one request and moves to an awaiting state,
 * which ends with an answer, a transport error or a timeout. A good login stores LobbyToken and
 * OwnUserId, which the lobby requests then use; the failures tested return to PreAuthentication.
 * An HTTP answer clears the password, while a failure without one keeps it.
 */
#include <gtest/gtest.h>

#include "engine/log/log.hpp"
#include "lobby_fixture.hpp"

using namespace client::testing;
using client::ecs::login::AuthorizationRequestTimer;
using client::resources::LobbyToken;
using client::resources::LoginCredentials;
using client::resources::OwnUserId;

namespace {

// extra comes before the closing brace and needs a leading comma; text appended to the result
// instead is trailing garbage to the parser.
std::string token_body(const std::string& extra = "") {
    return std::string("{\"token\":\"tok-abc\",\"user_id\":\"") + kOwnId + "\"" + extra + "}";
}

// Signs in with ann/secret and stops in AwaitSignIn with the request written.
void start_sign_in(LobbyHarness& h) {
    h.world().resource_mut<LoginCredentials>() = {"ann", "secret"};
    h.go(GameState::SignIn);
    // The request goes out in SignIn; this second frame lets the move to AwaitSignIn take effect.
    h.app.update();
    ASSERT_EQ(h.state(), GameState::AwaitSignIn);
}

TEST(SignIn, SendsOneRequestWithTheCredentialsBody) {
    LobbyHarness h;
    start_sign_in(h);
    // One more frame while waiting, to show that the request is not repeated.
    h.app.update();
    auto sent = h.sent_of(HttpKind::Login);
    ASSERT_EQ(sent.size(), 1U);
    const auto& r = sent[0];
    EXPECT_EQ(r.key, "");
    EXPECT_EQ(r.request.method, engine::net::HttpMethod::Post);
    EXPECT_EQ(r.request.url, std::string(kBase) + "/oidc/v1/authorize");
    EXPECT_EQ(r.request.headers, (engine::net::HttpHeaders{{"Content-Type", "application/json"}}));
    EXPECT_EQ(r.request.body, "{\"username\":\"ann\",\"password\":\"secret\"}");
    // Shorter than the wait of the state itself, which still lasts at 59 s, so a silent server
    // normally ends as a transport error and not as "Login timeout".
    EXPECT_EQ(r.request.timeout, std::chrono::milliseconds(30000));
    EXPECT_TRUE(h.world().has_resource<AuthorizationRequestTimer>());
}

TEST(SignIn, ABaseUrlEndingInASlashIsUsedUnchanged) {
    LobbyHarness h;
    h.world().resource_mut<client::resources::ApplicationConfiguration>().lobby_base_url = "https://h/";
    h.go(GameState::Register);
    h.app.update();
    ASSERT_EQ(h.sent().size(), 1U);
    EXPECT_EQ(h.sent()[0].request.url, "https://h//oidc/v1/register");
    EXPECT_EQ(h.sent()[0].kind, HttpKind::Register);
}

TEST(SignIn, EachAnswerReachesItsNotificationAndState) {
    struct Case {
        std::uint16_t status;
        std::string body;
        GameState state;
        const char* notification;  // "" for none
        // A fragment to look for in the log, not the whole line.
        const char* log;
    };
    // Only 200 can succeed: a complete token body with 201 is still refused. The parser ignores
    // unknown members such as scope but rejects a missing user_id, a repeated member and text
    // after the object. 404 and 401 have their own messages, and the other failures share one.
    const Case cases[] = {
        {200, token_body(), GameState::ShowLobbies, "", ""},
        {200, token_body(",\"scope\":\"all\""), GameState::ShowLobbies, "", ""},
        {200, "{\"token\":\"tok\"}", GameState::PreAuthentication, "Login failure, invalid response",
         "Failed to parse token response: struct JsonToken"},
        {200, token_body() + " trailing", GameState::PreAuthentication, "Login failure, invalid response",
         "Failed to parse token response"},
        {200, "{\"token\":\"a\",\"token\":\"b\",\"user_id\":\"" + std::string(kOwnId) + "\"}",
         GameState::PreAuthentication, "Login failure, invalid response", "duplicate field `token`"},
        {201, token_body(), GameState::PreAuthentication, "Login failure, invalid response",
         "Failed to receive successful token response: 201 Created"},
        {204, "", GameState::PreAuthentication, "Login failure, invalid response", "204 No Content"},
        {404, "", GameState::PreAuthentication, "Login failure, please register first", "Invalid user"},
        {401, "", GameState::PreAuthentication, "Login failure, invalid credentials", "Invalid credentials"},
        {500, "", GameState::PreAuthentication, "Login failure, invalid response", "500 Internal Server Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body + " " + std::to_string(c.status));
        engine::log::Capture capture;
        LobbyHarness h;
        start_sign_in(h);
        h.answer(HttpKind::Login, c.status, c.body);
        h.app.update();
        EXPECT_EQ(h.state(), c.state);
        // Cleared after success and refusal alike, while the name stays for the next attempt.
        EXPECT_EQ(h.world().resource<LoginCredentials>().password, "");
        EXPECT_EQ(h.world().resource<LoginCredentials>().username, "ann");
        EXPECT_FALSE(h.world().has_resource<AuthorizationRequestTimer>());
        if (*c.notification) {
            ASSERT_EQ(h.notes().size(), 1U);
            EXPECT_EQ(h.notes()[0].text, c.notification);
            EXPECT_TRUE(h.notes()[0].is_error);
            EXPECT_TRUE(capture.contains(c.log)) << c.log;
            // Holds for the 201 row too, whose body did contain a token: nothing is stored unless
            // the whole answer is accepted.
            EXPECT_FALSE(h.world().has_resource<LobbyToken>());
        } else {
            EXPECT_TRUE(h.notes().empty());
            EXPECT_EQ(h.world().resource<LobbyToken>().value, "tok-abc");
            EXPECT_EQ(h.world().resource<OwnUserId>().value, uuid(kOwnId));
        }
    }
}

TEST(SignIn, TransportErrorAndTimeOutKeepThePassword) {
    {
        LobbyHarness h;
        start_sign_in(h);
        h.fail(HttpKind::Login, "Couldn't connect to server");
        h.app.update();
        EXPECT_EQ(h.state(), GameState::PreAuthentication);
        ASSERT_EQ(h.notes().size(), 1U);
        EXPECT_EQ(h.notes()[0].text, "Invalid response");
        // No server judged the password, so it is kept and the user can try again without typing
        // it.
        EXPECT_EQ(h.world().resource<LoginCredentials>().password, "secret");
        EXPECT_FALSE(h.world().has_resource<AuthorizationRequestTimer>());
    }
    {
        LobbyHarness h;
        start_sign_in(h);
        // 59 s is within the limit; 1.1 s more makes 60.1 s and ends the wait.
        h.app.advance(std::chrono::milliseconds(59000));
        EXPECT_EQ(h.state(), GameState::AwaitSignIn);
        h.app.advance(std::chrono::milliseconds(1100));
        EXPECT_EQ(h.state(), GameState::PreAuthentication);
        ASSERT_EQ(h.notes().size(), 1U);
        EXPECT_EQ(h.notes()[0].text, "Login timeout");
        EXPECT_EQ(h.world().resource<LoginCredentials>().password, "secret");
    }
}

TEST(SignIn, AnswersOfOtherKindsArePassedOver) {
    LobbyHarness h;
    start_sign_in(h);
    // All kinds share one message type, so the login handler has to filter by kind; taking this
    // 200 for its own would end the wait with a parse failure.
    h.answer(HttpKind::Lobbies, 200, "[]");
    EXPECT_EQ(h.state(), GameState::AwaitSignIn);
    // The wait is still alive after the foreign answer, and the real one ends it.
    h.answer(HttpKind::Login, 401);
    h.app.update();
    EXPECT_EQ(h.state(), GameState::PreAuthentication);
}

TEST(Registration, AnswersTable) {
    struct Case {
        std::uint16_t status;
        const char* notification;
        bool is_error;
    };
    // Here 201 is the success and 200 a failure, the reverse of sign-in. A name conflict, 409,
    // gets the same text as other failures.
    const Case cases[] = {{201, "Register successful", false},
                          {200, "Register failure, invalid response", true},
                          {409, "Register failure, invalid response", true}};
    for (const Case& c : cases) {
        LobbyHarness h;
        h.world().resource_mut<LoginCredentials>() = {"bob", "pw"};
        h.go(GameState::Register);
        h.app.update();
        ASSERT_EQ(h.state(), GameState::AwaitRegister);
        h.answer(HttpKind::Register, c.status);
        h.app.update();
        EXPECT_EQ(h.state(), GameState::PreAuthentication);
        ASSERT_EQ(h.notes().size(), 1U);
        EXPECT_EQ(h.notes()[0].text, c.notification);
        EXPECT_EQ(h.notes()[0].is_error, c.is_error);
        EXPECT_EQ(h.world().resource<LoginCredentials>().password, "");
        EXPECT_EQ(h.world().resource<LoginCredentials>().username, "bob");
        // Registering does not sign in: even after success the user has no token and starts again
        // from PreAuthentication.
        EXPECT_FALSE(h.world().has_resource<LobbyToken>());
    }
}

TEST(Registration, TimeOut) {
    LobbyHarness h;
    h.go(GameState::Register);
    h.app.update();
    // Past the 60 s limit, with no answer written.
    h.app.advance(std::chrono::seconds(61));
    EXPECT_EQ(h.state(), GameState::PreAuthentication);
    ASSERT_FALSE(h.notes().empty());
    EXPECT_EQ(h.notes().back().text, "Register timeout");
}

TEST(Secrets, PasswordAndTokenNeverReachTheLogAtTraceLevel) {
    // Created before both harnesses, so it covers setup, sign-in and the lobby requests at the
    // most detailed level.
    engine::log::Capture capture(engine::log::Level::trace);
    {
        // A malformed answer's parse error must not quote the body.
        LobbyHarness bad;
        start_sign_in(bad);
        // Lacks user_id and has trailing text, so parsing fails while the token is in the input.
        bad.answer(HttpKind::Login, 200, "{\"token\":\"TOKEN-SECRET-2\"} trailing");
        bad.app.update();
        ASSERT_EQ(bad.state(), GameState::PreAuthentication);
    }
    LobbyHarness h;
    h.world().resource_mut<LoginCredentials>() = {"ann", "pw-SECRET-1"};
    h.go(GameState::SignIn);
    h.app.update();
    h.answer(HttpKind::Login, 200, "{\"token\":\"TOKEN-SECRET-2\",\"user_id\":\"" + std::string(kOwnId) + "\"}");
    h.app.update();
    ASSERT_EQ(h.state(), GameState::ShowLobbies);
    // Provokes the list's failure path, which handles a request that carried the token.
    h.answer(HttpKind::Lobbies, 500);
    // Long enough to cross the 5 s refresh, so another request with the token is written while the
    // log is captured.
    h.app.advance(std::chrono::seconds(6));
    ASSERT_FALSE(h.sent_of(HttpKind::Lobbies).empty());
    // Shows that the token really was in use; otherwise its absence from the log would prove
    // nothing.
    EXPECT_EQ(h.sent_of(HttpKind::Lobbies)[0].request.headers[0].second, "Bearer TOKEN-SECRET-2");
    // An empty capture would let the loop below pass without checking a line.
    ASSERT_FALSE(capture.lines().empty());
    for (const auto& text : capture.texts()) {
        EXPECT_EQ(text.find("pw-SECRET-1"), std::string::npos) << text;
        EXPECT_EQ(text.find("TOKEN-SECRET-2"), std::string::npos) << text;
    }
}

}  // namespace
