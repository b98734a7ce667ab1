/*
 * Runs the client's sign-in and lobby logic in an app whose network is played by the test.
 * Recording systems in the Last stage copy outgoing requests and notifications into vectors and
 * count changes, so a test runs a frame and then reads the result through the harness. Answers go
 * the other way: answer() and fail() write a response message and run a frame. Tokens and lobby
 * data must be in place before go() enters a state that uses them, because entry systems run
 * within that same update.
 */
#pragma once
// A headless app with the sign-in and lobby plugins, no HTTP transport: the test reads the
// requests the plugins write and writes the answers itself, with a manual clock.

#include <string>
#include <vector>

#include "client/ecs/lobby/mod.hpp"
#include "client/ecs/lobby/resources.hpp"
#include "client/ecs/login/mod.hpp"
#include "client/ecs/notification.hpp"
#include "client/http.hpp"
#include "client/resources.hpp"
#include "shell_fixture.hpp"

namespace client::testing {

using game_state::GameState;
using http::HttpKind;

// Grows for the whole life of the app, so a test that wants only later requests clears it through
// sent() first.
struct SentRequests {
    std::vector<http::HttpRequestEvent> all;
};
struct ShownNotifications {
    std::vector<resources::NotificationMessage> all;
};
// How often LobbyContext and Lobbies were marked changed (seen in the last stage).
struct ChangeCounts {
    // Counts frames, not writes: two changes within one frame add one, because the counting system
    // runs once per frame.
    int context = 0;
    int lobbies = 0;
};

inline void record_requests(engine::MessageReader<http::HttpRequestEvent> r, engine::ResMut<SentRequests> out) {
    for (const auto& ev : r.read()) out.get_mut().all.push_back(ev);
}
inline void record_notifications(engine::MessageReader<resources::NotificationMessage> r,
                                 engine::ResMut<ShownNotifications> out) {
    for (const auto& ev : r.read()) out.get_mut().all.push_back(ev);
}
// The body does not look at what changed; the resource_changed condition given at registration
// decides whether it runs.
inline void count_context(engine::ResMut<ChangeCounts> c) { ++c.get_mut().context; }
inline void count_lobbies(engine::ResMut<ChangeCounts> c) { ++c.get_mut().lobbies; }

inline constexpr const char* kBase = "https://lobby.test:8443";
// The ids are written in lowercase with hyphens because tests compare this text with the urls and
// keys that the plugins format from a Uuid.
inline constexpr const char* kLobbyId = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
inline constexpr const char* kOwnId = "11111111-2222-3333-4444-555555555555";
inline constexpr const char* kOtherId = "99999999-8888-7777-6666-555555555555";

// The parse result is dereferenced unchecked, so text must be a valid uuid.
inline engine::config::Uuid uuid(const char* text) { return *engine::config::Uuid::parse(text); }

struct LobbyHarness {
    engine::App app;

    explicit LobbyHarness(GameState state = GameState::PreAuthentication) : app(shell_app(state)) {
        auto& w = app.world();
        w.add_message<resources::NotificationMessage>();
        w.insert_resource(resources::ApplicationConfiguration{kBase, "", resources::AssetFormat::Folder});
        app.add_plugins(ecs::login::LoginPlugin{}, ecs::lobby::LobbyPlugin{});
        w.insert_resource(SentRequests{});
        w.insert_resource(ShownNotifications{});
        w.insert_resource(ChangeCounts{});
        app.add_systems(engine::Last, record_requests);
        app.add_systems(engine::Last, record_notifications);
        app.add_systems(engine::Last,
                        engine::system(count_context).run_if(engine::resource_changed<resources::LobbyContext>));
        app.add_systems(engine::Last,
                        engine::system(count_lobbies).run_if(engine::resource_changed<resources::Lobbies>));
    }

    engine::World& world() { return app.world(); }
    GameState state() { return app.state<GameState>(); }
    // Requests written on entering s are already recorded when this returns.
    void go(GameState s) {
        world().resource<engine::NextState<GameState>>().set(s);
        app.update();
    }
    void signed_in() {
        world().insert_resource(resources::LobbyToken{"tok-123"});
        world().insert_resource(resources::OwnUserId{uuid(kOwnId)});
    }
    // Puts the client in a lobby it owns, without a round trip.
    void in_lobby(bool own = true) {
        // The context is filled before go(), since entering InLobby without a lobby id shows an
        // error and starts no polling.
        signed_in();
        auto& c = world().resource_mut<resources::LobbyContext>();
        c.lobby_id = uuid(kLobbyId);
        c.name = "Alpha";
        c.owner_id = own ? uuid(kOwnId) : uuid(kOtherId);
        go(GameState::InLobby);
    }
    // Runs a single frame. A state change asked for by the handler may show only in the next one,
    // so tests add an update() before checking the state.
    void answer(HttpKind kind, std::uint16_t status, std::string body = "", std::string key = "") {
        engine::net::HttpResponse r;
        r.status = status;
        r.status_text = std::string(engine::net::http_reason_phrase(status));
        r.body = std::move(body);
        world().write_message(http::HttpResponseEvent{kind, std::move(key), 1, r});
        app.update();
    }
    // The outcome holds a text instead of a response, which is how a request that got no HTTP
    // status is reported.
    void fail(HttpKind kind, std::string text, std::string key = "") {
        world().write_message(http::HttpResponseEvent{kind, std::move(key), 1, engine::net::HttpOutcome{text}});
        app.update();
    }
    std::vector<http::HttpRequestEvent>& sent() { return world().resource_mut<SentRequests>().all; }
    // Returns copies, which stay valid across later frames, unlike references to elements of
    // sent().
    std::vector<http::HttpRequestEvent> sent_of(HttpKind kind) {
        std::vector<http::HttpRequestEvent> out;
        for (const auto& r : sent())
            if (r.kind == kind) out.push_back(r);
        return out;
    }
    std::vector<resources::NotificationMessage>& notes() { return world().resource_mut<ShownNotifications>().all; }
    ChangeCounts& changes() { return world().resource_mut<ChangeCounts>(); }
    ecs::lobby::PendingRequestKind pending() { return world().resource<ecs::lobby::PendingRequest>().value; }
    const resources::LobbyContext& context() { return world().resource<resources::LobbyContext>(); }
    resources::LobbyContext& edit_context() { return world().resource_mut<resources::LobbyContext>(); }
};

// extra goes between the players array and the closing brace, so it must begin with a comma.
// Without it the text ends in "]}", which the merge test cuts off to append a player.
inline std::string payload(const std::string& extra = "", const char* lobby = kLobbyId) {
    return std::string("{\"lobby_id\":\"") + lobby + "\",\"name\":\"Alpha\",\"owner_id\":\"" + kOwnId +
           "\",\"players\":[{\"user_id\":\"" + kOwnId + "\",\"username\":\"ann\"}]" + extra + "}";
}

}  // namespace client::testing
