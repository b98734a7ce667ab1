/*
 * Drives an attempt to sign in or register as a small state machine: a request system posts the
 * credentials and moves to an awaiting state, where an answer, a transport error or a timer ends
 * the attempt. The HttpKind sent with the request comes back on the response event and decides
 * which handler takes it. AuthorizationRequestTimer exists only while an attempt is open, so the
 * code that ends one also removes it. A successful sign-in leaves LobbyToken and OwnUserId behind
 * as resources and goes on to ShowLobbies; the other endings lead back to PreAuthentication.
 */
#include "client/ecs/login/mod.hpp"

#include "client/ecs/audio.hpp"
#include "client/ecs/lobby/records.hpp"
#include "client/ecs/login/screens.hpp"
#include "engine/log/log.hpp"
#include "packets/client_packets.hpp"

namespace client::ecs::login {

namespace {

using engine::net::HttpMethod;
using http::HttpKind;

constexpr const char* kTarget = "client::ecs::login";
// Limit for the whole attempt, counted in frame time by await_authorization. It is longer than the
// 30 s given to the HTTP request itself in send_credentials.
constexpr engine::Duration kAuthorizationTimeout{60, 0};

// Shared by sign-in and registration, which differ only in path and kind. The caller sets the
// awaiting state; this function starts the timer and queues the request.
void send_credentials(engine::Commands& commands, const resources::ApplicationConfiguration& config,
                      const resources::LoginCredentials& credentials,
                      engine::MessageWriter<http::HttpRequestEvent>& requests, std::string_view path, HttpKind kind) {
    engine::net::HttpRequest request;
    request.method = HttpMethod::Post;
    // Plain concatenation without a separator, so path has to bring its own leading slash, as in
    // "/oidc/v1/authorize".
    request.url = config.lobby_base_url + std::string(path);
    request.headers = {{"Content-Type", "application/json"}};
    request.body = lobby::write_credentials(credentials.username, credentials.password);
    request.timeout = std::chrono::seconds(30);
    // A new timer for each request, so a second attempt does not inherit time already used up by
    // the first.
    commands.insert_resource(AuthorizationRequestTimer{engine::Timer::once(kAuthorizationTimeout)});
    // The handlers find their answer by this kind alone, so it must match the one they pass to
    // first_of.
    requests.write(http::HttpRequestEvent{"", std::move(request), kind});
}

// The first unread answer of `kind`; answers of other kinds are passed over, later ones stay unread.
const http::HttpResponseEvent* first_of(engine::MessageReader<http::HttpResponseEvent>& responses,
                                        std::initializer_list<HttpKind> kinds) {
    // The order of the events decides, not the order of kinds: with a Register answer ahead of a
    // Login answer, {Login, Register} yields the Register one. The result points at the event
    // itself rather than a copy, so callers use it at once and do not keep it.
    for (const http::HttpResponseEvent& ev : responses.read())
        for (HttpKind k : kinds)
            if (ev.kind == k) return &ev;
    return nullptr;
}

// Common ending once the service has answered with an HTTP status, good or bad. Removing the timer
// stops the await system, which runs only while that resource exists. Only the password is
// emptied; the username stays for the next attempt.
void finish_attempt(engine::Commands& commands, resources::LoginCredentials& credentials,
                    engine::NextState<GameState>& next, GameState target) {
    next.set(target);
    commands.remove_resource<AuthorizationRequestTimer>();
    credentials.password.clear();
}

}  // namespace

void request_login(engine::Commands commands, engine::Res<resources::ApplicationConfiguration> config,
                   engine::Res<resources::LoginCredentials> credentials,
                   engine::MessageWriter<http::HttpRequestEvent> requests, engine::NextState<GameState> next) {
    engine::log::info(kTarget, "Trying to login at {}", config->lobby_base_url);
    // Leaving SignIn is what keeps this system from posting the same request again on later
    // updates, since it runs for as long as that state lasts.
    next.set(GameState::AwaitSignIn);
    send_credentials(commands, *config, *credentials, requests, "/oidc/v1/authorize", HttpKind::Login);
}

void request_register(engine::Commands commands, engine::Res<resources::ApplicationConfiguration> config,
                      engine::Res<resources::LoginCredentials> credentials,
                      engine::MessageWriter<http::HttpRequestEvent> requests, engine::NextState<GameState> next) {
    engine::log::info(kTarget, "Trying to register at {}", config->lobby_base_url);
    next.set(GameState::AwaitRegister);
    send_credentials(commands, *config, *credentials, requests, "/oidc/v1/register", HttpKind::Register);
}

// Turns the HTTP status into the next state and a notification. Each path below that has a real
// HTTP response ends in finish_attempt, so an odd status cannot leave the player waiting.
void handle_login_response(engine::Commands commands, engine::MessageReader<http::HttpResponseEvent> responses,
                           engine::ResMut<resources::LoginCredentials> credentials,
                           engine::OptRes<assets::AudioAssets> audio,
                           engine::MessageWriter<resources::NotificationMessage> notifications,
                           engine::NextState<GameState> next) {
    const http::HttpResponseEvent* ev = first_of(responses, {HttpKind::Login});
    if (!ev) return;
    const auto* r = std::get_if<engine::net::HttpResponse>(&ev->result);
    // The result holds either a response or an error text; the text is left to
    // handle_response_error, which runs in the same state.
    if (!r) return;
    // Failure is the default: only a 200 whose body parses changes it. A 200 with an unreadable
    // body and a 503 both end in PreAuthentication.
    GameState target = GameState::PreAuthentication;
    if (r->status == 200) {
        auto token = lobby::read_json_token(r->body);
        if (token.ok()) {
            // Audio assets are optional here; without them the sign-in goes through silently.
            if (audio) audio::play_sound(commands, audio->drone_alert, 1.0F);
            commands.insert_resource(resources::LobbyToken{token.record().token});
            commands.insert_resource(resources::OwnUserId{token.record().user_id});
            target = GameState::ShowLobbies;
        } else {
            engine::log::warn(kTarget, "Failed to parse token response: {}", token.error());
            notifications.write({"Login failure, invalid response", true});
        }
    } else if (r->status == 404) {
        engine::log::warn(kTarget, "Invalid user");
        notifications.write({"Login failure, please register first", true});
    } else if (r->status == 401) {
        engine::log::warn(kTarget, "Invalid credentials");
        notifications.write({"Login failure, invalid credentials", true});
    } else {
        engine::log::warn(kTarget, "Failed to receive successful token response: {} {}", r->status, r->status_text);
        notifications.write({"Login failure, invalid response", true});
    }
    finish_attempt(commands, credentials.get_mut(), next, target);
}

// Registration does not sign the user in: even a 201 leads back to PreAuthentication and no token
// is stored. As finish_attempt empties the password, it has to be entered again for the sign-in
// that follows.
void handle_register_response(engine::Commands commands, engine::MessageReader<http::HttpResponseEvent> responses,
                              engine::ResMut<resources::LoginCredentials> credentials,
                              engine::MessageWriter<resources::NotificationMessage> notifications,
                              engine::NextState<GameState> next) {
    const http::HttpResponseEvent* ev = first_of(responses, {HttpKind::Register});
    if (!ev) return;
    const auto* r = std::get_if<engine::net::HttpResponse>(&ev->result);
    if (!r) return;
    // Only 201 counts as success; a 200 would be reported as a failure.
    if (r->status == 201) {
        engine::log::info(kTarget, "Registration successful");
        notifications.write({"Register successful", false});
    } else {
        engine::log::warn(kTarget, "Failed to receive successful registration response: {} {}", r->status,
                          r->status_text);
        notifications.write({"Register failure, invalid response", true});
    }
    finish_attempt(commands, credentials.get_mut(), next, GameState::PreAuthentication);
}

// Counterpart of the two response handlers for requests that brought no HTTP response, only an
// error text. It serves both awaiting states and therefore accepts both kinds.
void handle_response_error(engine::Commands commands, engine::MessageReader<http::HttpResponseEvent> responses,
                           engine::MessageWriter<resources::NotificationMessage> notifications,
                           engine::NextState<GameState> next) {
    const http::HttpResponseEvent* ev = first_of(responses, {HttpKind::Login, HttpKind::Register});
    if (!ev) return;
    const auto* error = std::get_if<std::string>(&ev->result);
    if (!error) return;
    engine::log::warn(kTarget, "HTTP response error: {}", *error);
    notifications.write({"Invalid response", true});
    next.set(GameState::PreAuthentication);
    commands.remove_resource<AuthorizationRequestTimer>();
}

namespace {
// Adds the frame's delta to the timer and does nothing until it has run out: at 59.9 s a frame of
// 0.2 s ends the attempt. The text is used for both the log and the notification.
void await_authorization(engine::Commands& commands, const engine::Time& time, AuthorizationRequestTimer& timer,
                         engine::MessageWriter<resources::NotificationMessage>& notifications,
                         engine::NextState<GameState>& next, const char* text) {
    if (!timer.timer.tick(time.delta()).finished()) return;
    engine::log::warn(kTarget, "{}", text);
    notifications.write({text, true});
    next.set(GameState::PreAuthentication);
    commands.remove_resource<AuthorizationRequestTimer>();
}
}  // namespace

void await_login(engine::Commands commands, engine::Res<engine::Time> time,
                 engine::ResMut<AuthorizationRequestTimer> timer,
                 engine::MessageWriter<resources::NotificationMessage> notifications,
                 engine::NextState<GameState> next) {
    await_authorization(commands, *time, timer.get_mut(), notifications, next, "Login timeout");
}

void await_register(engine::Commands commands, engine::Res<engine::Time> time,
                    engine::ResMut<AuthorizationRequestTimer> timer,
                    engine::MessageWriter<resources::NotificationMessage> notifications,
                    engine::NextState<GameState> next) {
    await_authorization(commands, *time, timer.get_mut(), notifications, next, "Register timeout");
}

// Ties each system to one state, so a sign-in answer is handled only in AwaitSignIn and a
// registration answer only in AwaitRegister. The await systems need the further resource_exists
// condition because they take the timer as a required parameter, and it is gone once an attempt
// has ended.
void LoginPlugin::build(engine::App& app) const {
    using engine::in_state;
    using engine::resource_exists;
    app.add_message<packets::ClientPackets>();
    app.add_message<http::HttpRequestEvent>().add_message<http::HttpResponseEvent>();
    app.insert_resource(resources::LoginCredentials{});
    app.add_systems(engine::Update, engine::system(request_login).run_if(in_state(GameState::SignIn)))
        .add_systems(engine::Update, engine::system(request_register).run_if(in_state(GameState::Register)))
        .add_systems(engine::Update,
                     engine::group(engine::system(await_login).run_if(resource_exists<AuthorizationRequestTimer>),
                                   handle_login_response, handle_response_error)
                         .run_if(in_state(GameState::AwaitSignIn)))
        .add_systems(engine::Update,
                     engine::group(engine::system(await_register).run_if(resource_exists<AuthorizationRequestTimer>),
                                   handle_register_response, handle_response_error)
                         .run_if(in_state(GameState::AwaitRegister)));
    add_login_screens(app);
}

}  // namespace client::ecs::login
