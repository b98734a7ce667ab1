// The sign-in and lobby plugins with the real request channel (libcurl, TLS) against the loopback
// lobby service: register, sign in, create a lobby, poll it and leave, with a manual clock that
// stands still while the answers travel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "client/ecs/lobby/screens.hpp"
#include "../lobby_fixture.hpp"
#include "testing/lobby-service/lobby_service.hpp"

using namespace client::testing;
using namespace std::chrono_literals;
using client::resources::LoginCredentials;

namespace {

// Runs frames with the clock standing still until `done` holds (a generous bound of wall time).
template <class F>
bool pump_until(LobbyHarness& h, F done) {
    for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
        // A step of zero lets answers be handled without moving the game's clock, so however long
        // the network takes, no poll falls due and the number of requests stays exact.
        h.app.update(0ms);
        if (done()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// Compares the whole text of a note; a note that merely contains it does not count.
bool noted(LobbyHarness& h, const std::string& text) {
    for (const auto& n : h.notes())
        if (n.text == text) return true;
    return false;
}

TEST(LobbyOverHttps, RegisterSignInCreatePollAndLeave) {
    testing_lobby::LobbyService lobby;
    // Done before the HTTP plugin is added, so that its TLS connections can check the loopback
    // service's certificate against this CA.
    ASSERT_EQ(setenv("SSL_CERT_FILE", lobby.ca_file().c_str(), 1), 0);
    LobbyHarness h;
    h.app.add_plugins(client::http::HttpPlugin{});
    h.world().resource_mut<client::resources::ApplicationConfiguration>().lobby_base_url = lobby.base_url();

    h.world().resource_mut<LoginCredentials>() = {"ann", "pw"};
    h.go(GameState::Register);
    ASSERT_TRUE(pump_until(h, [&] { return h.state() == GameState::PreAuthentication; }));
    EXPECT_TRUE(noted(h, "Register successful"));

    // A refused sign-in leads back to PreAuthentication, the same state as after registering, so
    // the note is what tells the two outcomes apart.
    h.world().resource_mut<LoginCredentials>() = {"ann", "wrong"};
    h.go(GameState::SignIn);
    ASSERT_TRUE(pump_until(h, [&] { return h.state() == GameState::PreAuthentication; }));
    EXPECT_TRUE(noted(h, "Login failure, invalid credentials"));

    h.world().resource_mut<LoginCredentials>() = {"ann", "pw"};
    h.go(GameState::SignIn);
    ASSERT_TRUE(pump_until(h, [&] { return h.state() == GameState::ShowLobbies; }));
    // Kept for the end of the test, where the Authorization headers are compared with it.
    const std::string token = h.world().resource<client::resources::LobbyToken>().value;
    EXPECT_FALSE(token.empty());

    h.go(GameState::CreateLobby);
    auto field = all_with<client::ecs::lobby::create_ui::LobbyNameEdit>(h.world());
    ASSERT_EQ(field.size(), 1U);
    // One typed letter is enough to give the lobby a name. The event goes straight to the field,
    // past keyboard focus.
    client::ui::KeyEvent r;
    r.key = engine::input::KeyCode::KeyR;
    r.text = "R";
    h.world().trigger(field[0], r);
    h.world().trigger(all_with<client::ui::ActivateOnEnter>(h.world()).at(0), client::ui::Pointer<client::ui::Click>{});
    ASSERT_TRUE(pump_until(h, [&] { return h.state() == GameState::InLobby; }));
    ASSERT_TRUE(h.context().lobby_id);
    const std::string lobby_id = h.context().lobby_id->to_string();

    // This is the only step that moves the clock. 2100 ms make one poll due, and exactly one is
    // expected.
    h.app.update(2100ms);
    ASSERT_EQ(h.sent_of(HttpKind::PollLobby).size(), 1U) << int(h.pending());
    // Six requests by now: the registration, two sign-ins, the list, the create and the poll.
    ASSERT_TRUE(pump_until(h, [&] { return lobby.records().size() >= 6; }));
    ASSERT_FALSE(h.context().players.empty());
    EXPECT_EQ(h.context().players[0].username, "ann");

    h.world().trigger(all_with<client::ecs::lobby::in_lobby_ui::LeaveButton>(h.world()).at(0),
                      client::ui::Pointer<client::ui::Click>{});
    ASSERT_TRUE(pump_until(h, [&] { return h.state() == GameState::ShowLobbies; }));
    EXPECT_TRUE(noted(h, "Left lobby"));

    // The service saw exactly these requests, each lobby route with the bearer token; requests in
    // flight together (the list and the create) may arrive in either order.
    ASSERT_TRUE(pump_until(h, [&] { return lobby.records().size() >= 8; }));
    std::vector<std::string> seen;
    for (const auto& rec : lobby.records()) {
        seen.push_back(rec["method"].get<std::string>() + " " + rec["path"].get<std::string>());
        // rfind with position 0 tests for a prefix. The /oidc/ routes are skipped, since they are
        // called without a token.
        if (rec["path"].get<std::string>().rfind("/game-client/", 0) != 0) continue;
        bool bearer = false;
        for (const auto& header : rec["headers"])
            if (header[0] == "Authorization") bearer = header[1] == "Bearer " + token;
        EXPECT_TRUE(bearer) << seen.back();
    }
    std::vector<std::string> expected{
        "POST /oidc/v1/register",
        "POST /oidc/v1/authorize",
        "POST /oidc/v1/authorize",
        "GET /game-client/v1/lobbies",
        "POST /game-client/v1/lobbies",
        "GET /game-client/v1/lobbies/" + lobby_id,
        "DELETE /game-client/v1/lobbies/" + lobby_id + "/players/" + h.world().resource<client::resources::OwnUserId>().value.to_string(),
        "GET /game-client/v1/lobbies",
    };
    // Both lists are sorted, so arrival order does not matter, but repeats still count: two
    // authorize calls and two list calls must be there, no more and no fewer.
    std::sort(seen.begin(), seen.end());
    auto sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(seen, sorted);
}

}  // namespace
