#pragma once
// The HTTP request channel for the lobby-service request kinds.
//
//   requests.write(HttpRequestEvent{key, request, HttpKind::PollLobby});   // MessageWriter
//   responses.read() -> HttpResponseEvent {kind, key, sequence, result}
// The engine's generic channel (engine/net/http_channel.hpp) instantiated with HttpKind.

#include <cstdint>

#include "engine/app/app.hpp"
#include "engine/ecs/reflect.hpp"
#include "engine/net/http_channel.hpp"

namespace client::http {

enum class HttpKind : std::uint8_t {
    Login = 0,
    Register = 1,
    Lobbies = 2,
    CreateLobby = 3,
    JoinLobby = 4,
    LeaveLobby = 5,
    LeaveUnobserved = 6,
    StartLobby = 7,
    UpdateSettings = 8,
    PollLobby = 9,
};
ENGINE_REFLECT_ENUM(HttpKind, Login, Register, Lobbies, CreateLobby, JoinLobby, LeaveLobby, LeaveUnobserved,
                    StartLobby, UpdateSettings, PollLobby)

using HttpRequestEvent = engine::net::HttpRequestEvent<HttpKind>;
using HttpResponseEvent = engine::net::HttpResponseEvent<HttpKind>;
using HttpChannels = engine::net::HttpChannels<HttpKind>;
using HttpSequences = engine::net::HttpSequences<HttpKind>;

struct HttpPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::http
