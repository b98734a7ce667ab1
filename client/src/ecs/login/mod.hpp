/*
 * Declares the systems that LoginPlugin hangs on the game states; they never call each other but
 * pass control through NextState, HTTP messages and the timer resource. Registration runs parallel
 * to sign-in: Register, then AwaitRegister, then PreAuthentication whatever the outcome. The
 * request systems read LoginCredentials, and the handlers of HTTP responses change it.
 */
#pragma once
// Sign-in and registration: the requests, their answers and time-outs, and the screens of the
// states PreAuthentication .. AwaitSignIn.
//
//   SignIn: request_login -> AwaitSignIn: handle_login_response (200 + token -> ShowLobbies,
//   LobbyToken, OwnUserId), handle_response_error, await_login (60 s) -> PreAuthentication.
// The password is emptied after every answer of the service and never logged.

#include "client/assets/mod.hpp"
#include "client/ecs/lobby/resources.hpp"
#include "client/ecs/notification.hpp"
#include "client/game_state.hpp"
#include "client/http.hpp"
#include "client/resources.hpp"
#include "engine/app/app.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/time/time.hpp"

namespace client::ecs::login {

using game_state::GameState;

// Time-out of a sign-in or registration (60 s, once).
struct AuthorizationRequestTimer {
    // Inserted when a request is sent and ticked once per run of the await system; its presence
    // marks an attempt as open.
    engine::Timer timer;
};

// Runs in SignIn and leaves that state at once, so one entry sends one request.
void request_login(engine::Commands commands, engine::Res<resources::ApplicationConfiguration> config,
                   engine::Res<resources::LoginCredentials> credentials,
                   engine::MessageWriter<http::HttpRequestEvent> requests, engine::NextState<GameState> next);
void request_register(engine::Commands commands, engine::Res<resources::ApplicationConfiguration> config,
                      engine::Res<resources::LoginCredentials> credentials,
                      engine::MessageWriter<http::HttpRequestEvent> requests, engine::NextState<GameState> next);
// Takes answers of kind Login only. The audio assets may be absent, hence OptRes.
void handle_login_response(engine::Commands commands, engine::MessageReader<http::HttpResponseEvent> responses,
                           engine::ResMut<resources::LoginCredentials> credentials,
                           engine::OptRes<assets::AudioAssets> audio,
                           engine::MessageWriter<resources::NotificationMessage> notifications,
                           engine::NextState<GameState> next);
void handle_register_response(engine::Commands commands, engine::MessageReader<http::HttpResponseEvent> responses,
                              engine::ResMut<resources::LoginCredentials> credentials,
                              engine::MessageWriter<resources::NotificationMessage> notifications,
                              engine::NextState<GameState> next);
// Registered in both awaiting states, for failures that arrive as text instead of an HTTP
// response.
void handle_response_error(engine::Commands commands, engine::MessageReader<http::HttpResponseEvent> responses,
                           engine::MessageWriter<resources::NotificationMessage> notifications,
                           engine::NextState<GameState> next);
// Needs the timer resource to exist, so it must be scheduled behind that condition.
void await_login(engine::Commands commands, engine::Res<engine::Time> time,
                 engine::ResMut<AuthorizationRequestTimer> timer,
                 engine::MessageWriter<resources::NotificationMessage> notifications,
                 engine::NextState<GameState> next);
void await_register(engine::Commands commands, engine::Res<engine::Time> time,
                    engine::ResMut<AuthorizationRequestTimer> timer,
                    engine::MessageWriter<resources::NotificationMessage> notifications,
                    engine::NextState<GameState> next);

struct LoginPlugin {
    // Adds the messages and the LoginCredentials resource its systems depend on, then the systems,
    // and last the login screens.
    void build(engine::App& app) const;
};

}  // namespace client::ecs::login
