/*
 * Builds the HTTP requests for the lobby service and hands them over as HttpRequestEvent messages;
 * nothing here waits for an answer. A builder composes its path and body, lets make_request add
 * what the requests have in common, and passes the result to send with a key and a kind. Create,
 * join, leave and start also insert LobbyRequestTimer, which await_lobby_request watches. The
 * list, poll and settings requests set PendingRequest but start no such timer.
 */
#include "client/ecs/lobby/requests.hpp"

#include "engine/config/json.hpp"

namespace client::ecs::lobby {

namespace {

using engine::net::HttpMethod;
using engine::net::HttpRequest;

constexpr std::string_view kLobbiesPath = "/game-client/v1/lobbies";
// This period is for LobbyRequestTimer. The HTTP request has its own 30 s in make_request, so a
// change to one does not carry over to the other.
constexpr engine::Duration kRequestTimeout{30, 0};

// The address and token are copied into the request, so the event does not depend on the views in
// access once this returns.
HttpRequest make_request(HttpMethod method, ServiceAccess access, std::string path, std::string body) {
    HttpRequest r;
    r.method = method;
    // The two parts are joined with no separator: the path brings its leading slash, so the base
    // URL should end without one.
    r.url = std::string(access.base_url) + std::move(path);
    r.headers.emplace_back("Authorization", "Bearer " + std::string(access.token));
    // The test comes before body is moved away. A join without a password still sends {}, which is
    // not empty and so gets the header.
    if (!body.empty()) r.headers.emplace_back("Content-Type", "application/json");
    r.body = std::move(body);
    r.timeout = std::chrono::seconds(30);
    return r;
}

std::string lobby_path(const Uuid& lobby_id) { return std::string(kLobbiesPath) + "/" + lobby_id.to_string(); }

void send(Requests& requests, std::string key, HttpRequest request, http::HttpKind kind) {
    requests.write(http::HttpRequestEvent{std::move(key), std::move(request), kind});
}

// Inserting replaces a timer that is still there, so a new request starts again with the full 30
// s.
void start_request_timer(engine::Commands& commands) {
    commands.insert_resource(LobbyRequestTimer{engine::Timer::once(kRequestTimeout)});
}

// A member is written when its optional holds a value, even an empty one. Name Alpha without a
// password gives {"name":"Alpha"}, an empty password adds "password":"", and neither gives {}.
std::string password_object(const std::optional<std::string>& password, std::optional<std::string_view> name) {
    engine::config::CompactWriter w;
    w.begin_object();
    if (name) w.key("name").string(*name);
    if (password) w.key("password").string(*password);
    w.end_object();
    return w.text();
}

}  // namespace

// Whatever kind was pending before is overwritten, so PendingRequest names only the latest request
// that set it.
void request_lobby_list(Requests& requests, ServiceAccess access, PendingRequest& pending) {
    pending.value = PendingRequestKind::Lobbies;
    send(requests, "", make_request(HttpMethod::Get, access, std::string(kLobbiesPath), ""), http::HttpKind::Lobbies);
}

void request_create(Requests& requests, ServiceAccess access, PendingRequest& pending, engine::Commands& commands,
                    std::string_view name, const std::optional<std::string>& password) {
    start_request_timer(commands);
    pending.value = PendingRequestKind::CreateLobby;
    send(requests, "",
         make_request(HttpMethod::Post, access, std::string(kLobbiesPath), password_object(password, name)),
         http::HttpKind::CreateLobby);
}

void request_join(Requests& requests, ServiceAccess access, PendingRequest& pending, engine::Commands& commands,
                  resources::LobbyContext& context, const Uuid& lobby_id,
                  const std::optional<std::string>& password) {
    // The id is stored before the service has agreed. If the join times out, the return to
    // ShowLobbies clears it again through reset_lobby_context.
    context.lobby_id = lobby_id;
    start_request_timer(commands);
    pending.value = PendingRequestKind::JoinLobby;
    send(requests, "",
         make_request(HttpMethod::Post, access, lobby_path(lobby_id) + "/players",
                      password_object(password, std::nullopt)),
         http::HttpKind::JoinLobby);
}

// The key carries the lobby id, which ties the event to the lobby it was sent for even if
// LobbyContext changes meanwhile.
void request_poll(Requests& requests, ServiceAccess access, PendingRequest& pending, const Uuid& lobby_id) {
    pending.value = PendingRequestKind::PollLobby;
    send(requests, lobby_id.to_string(), make_request(HttpMethod::Get, access, lobby_path(lobby_id), ""),
         http::HttpKind::PollLobby);
}

// The path names the player to remove, so user_id has to be the one who leaves.
void request_leave(Requests& requests, ServiceAccess access, PendingRequest& pending, engine::Commands& commands,
                   const Uuid& lobby_id, const Uuid& user_id) {
    start_request_timer(commands);
    pending.value = PendingRequestKind::LeaveLobby;
    send(requests, "",
         make_request(HttpMethod::Delete, access, lobby_path(lobby_id) + "/players/" + user_id.to_string(), ""),
         http::HttpKind::LeaveLobby);
}

void request_start(Requests& requests, ServiceAccess access, PendingRequest& pending, engine::Commands& commands,
                   const Uuid& lobby_id) {
    start_request_timer(commands);
    pending.value = PendingRequestKind::StartLobby;
    // The lobby id in the path says everything, so this POST has an empty body and no
    // Content-Type.
    send(requests, "", make_request(HttpMethod::Post, access, lobby_path(lobby_id) + "/start", ""),
         http::HttpKind::StartLobby);
}

// The whole settings object is sent, not just the changed member, so the caller must pass complete
// settings.
void request_settings(Requests& requests, ServiceAccess access, PendingRequest& pending, const Uuid& lobby_id,
                      const LobbySettings& settings) {
    pending.value = PendingRequestKind::UpdateSettings;
    send(requests, lobby_id.to_string(),
         make_request(HttpMethod::Put, access, lobby_path(lobby_id) + "/settings", write_settings(settings)),
         http::HttpKind::UpdateSettings);
}

// The kind differs from LeaveLobby although method and path are the same, so the two can be told
// apart. With PendingRequest untouched, the list request that follows on entering ShowLobbies is
// the one recorded there.
void request_leave_unobserved(Requests& requests, ServiceAccess access, const Uuid& lobby_id, const Uuid& user_id) {
    send(requests, lobby_id.to_string(),
         make_request(HttpMethod::Delete, access, lobby_path(lobby_id) + "/players/" + user_id.to_string(), ""),
         http::HttpKind::LeaveUnobserved);
}

}  // namespace client::ecs::lobby
