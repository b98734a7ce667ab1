// The lobby service's requests: each builder writes exactly one HttpRequestEvent.
//
//   request_poll(requests, config.lobby_base_url, token.value, pending.get_mut(), lobby_id);
//   request_join(requests, base, token, pending.get_mut(), commands, context.get_mut(), id, password);
// URL = base URL (unchanged) + path; UUIDs in paths and keys are lower-case hyphenated. Every
// request carries "Authorization: Bearer <token>", a JSON body also "Content-Type:
// application/json", and the 30 s timeout. The builders that await an answer insert a fresh 30 s
// LobbyRequestTimer (deferred); PendingRequest is written before the message.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "client/ecs/lobby/records.hpp"
#include "client/ecs/lobby/resources.hpp"
#include "client/http.hpp"
#include "engine/ecs/ecs.hpp"

namespace client::ecs::lobby {

using Requests = engine::MessageWriter<http::HttpRequestEvent>;

// The pieces every builder needs: where the service is and who asks.
struct ServiceAccess {
    std::string_view base_url;
    std::string_view token;
};

// GET /game-client/v1/lobbies (key empty, kind Lobbies, PendingRequest Lobbies).
void request_lobby_list(Requests& requests, ServiceAccess access, PendingRequest& pending);
// POST /game-client/v1/lobbies {"name":..[,"password":..]} (CreateLobby, timer).
void request_create(Requests& requests, ServiceAccess access, PendingRequest& pending, engine::Commands& commands,
                    std::string_view name, const std::optional<std::string>& password);
// Sets context.lobby_id, then POST /game-client/v1/lobbies/{id}/players {} or {"password":..} (JoinLobby, timer).
void request_join(Requests& requests, ServiceAccess access, PendingRequest& pending, engine::Commands& commands,
                  resources::LobbyContext& context, const Uuid& lobby_id,
                  const std::optional<std::string>& password);
// GET /game-client/v1/lobbies/{id} (key = id, PollLobby).
void request_poll(Requests& requests, ServiceAccess access, PendingRequest& pending, const Uuid& lobby_id);
// DELETE /game-client/v1/lobbies/{id}/players/{user} (LeaveLobby, timer).
void request_leave(Requests& requests, ServiceAccess access, PendingRequest& pending, engine::Commands& commands,
                   const Uuid& lobby_id, const Uuid& user_id);
// POST /game-client/v1/lobbies/{id}/start (StartLobby, timer).
void request_start(Requests& requests, ServiceAccess access, PendingRequest& pending, engine::Commands& commands,
                   const Uuid& lobby_id);
// PUT /game-client/v1/lobbies/{id}/settings with the settings object (key = id, UpdateSettings).
void request_settings(Requests& requests, ServiceAccess access, PendingRequest& pending, const Uuid& lobby_id,
                      const LobbySettings& settings);
// DELETE /game-client/v1/lobbies/{id}/players/{user} (key = id, LeaveUnobserved); touches neither
// PendingRequest nor a timer, and nobody handles its answer.
void request_leave_unobserved(Requests& requests, ServiceAccess access, const Uuid& lobby_id, const Uuid& user_id);
inline void leave_unobserved_request(Requests& requests, ServiceAccess access, const Uuid& lobby_id,
                                     const Uuid& user_id) {
    request_leave_unobserved(requests, access, lobby_id, user_id);
}

}  // namespace client::ecs::lobby
