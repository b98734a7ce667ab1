// The lobby client's resources: who is signed in, the lobby the client is in, the list shown, the
// game server handed to the game-server link, and the lobby request in flight with its timers.
//
//   LobbyContext (lobby_id set = the client has a current lobby) -> poll answers refresh it;
//   connect_when_game_server_ready moves its game server into SelectedLobby and ServerLocation,
//   remembers the lobby in StartedLobby, and switches to ConnectGameServer.
// The game-server link reads LoginCredentials.username, SelectedLobby (game token), ServerLocation
// (host, port) and LobbyContext.lobby_id (fall back to InLobby when set, ShowLobbies otherwise).
// Going back to ShowLobbies from a started match leaves that lobby by itself (leave_started_lobby).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/ecs/lobby/records.hpp"
#include "engine/ecs/reflect.hpp"
#include "engine/time/timer.hpp"

namespace client::resources {

// What the sign-in and registration screens collected. The password is emptied after every
// answer of the service; the user name stays (the game-server log-in sends it).
struct LoginCredentials {
    std::string username;
    std::string password;
};

// The bearer token of the lobby service; inserted by a successful sign-in, never logged.
struct LobbyToken {
    std::string value;
};

// The lobby service's id of the signed-in user; nil until a sign-in.
struct OwnUserId {
    engine::config::Uuid value;
};

// The lobby the client is in, is creating or has just left.
struct LobbyContext {
    std::optional<engine::config::Uuid> lobby_id;
    std::string name;
    engine::config::Uuid owner_id;
    std::vector<ecs::lobby::LobbyPlayer> players;
    std::optional<ecs::lobby::GameServer> game_server;
    ecs::lobby::LobbySettings settings;
    bool started = false;

    bool operator==(const LobbyContext&) const = default;
};

// The lobbies of the last list answer, in the service's order.
struct Lobbies {
    std::vector<ecs::lobby::Lobby> lobbies;

    bool operator==(const Lobbies&) const = default;
};

// The game server the lobby service assigned (its game token is sent in the game-server log-in).
struct SelectedLobby {
    std::optional<ecs::lobby::GameServer> game_server;
};

// Where the assigned game server listens; inserted by the hand-over.
struct ServerLocation {
    std::string host;
    std::uint16_t port = 0;

    bool operator==(const ServerLocation&) const = default;
};

// The lobby whose game server was handed over, so that going back to the lobby list from the
// game-server states (faction or ship selection, a refused client version) tells the service the
// player left it. Cleared once that leave is sent, or when the player leaves the lobby explicitly.
struct StartedLobby {
    std::optional<engine::config::Uuid> lobby_id;
};

}  // namespace client::resources

namespace client::ecs::lobby {

// The lobby request in flight. CreateLobby..UpdateSettings hold back the poll and the owner's
// settings changes; Lobbies and PollLobby hold back nothing.
enum class PendingRequestKind : std::uint8_t {
    None = 0,
    Lobbies = 1,
    CreateLobby = 2,
    JoinLobby = 3,
    LeaveLobby = 4,
    StartLobby = 5,
    UpdateSettings = 6,
    PollLobby = 7,
};
ENGINE_REFLECT_ENUM(PendingRequestKind, None, Lobbies, CreateLobby, JoinLobby, LeaveLobby, StartLobby,
                    UpdateSettings, PollLobby)

struct PendingRequest {
    PendingRequestKind value = PendingRequestKind::None;

    // True while a create, join, leave, start or settings request is awaited.
    bool holds_back() const {
        return value != PendingRequestKind::None && value != PendingRequestKind::Lobbies &&
               value != PendingRequestKind::PollLobby;
    }
    bool operator==(const PendingRequest&) const = default;
};

// Period of the lobby-list refresh (5 s, repeating).
struct LobbyUpdateTimer {
    engine::Timer timer;
};
// Period of the current-lobby poll (2 s, repeating).
struct InLobbyPollTimer {
    engine::Timer timer;
};
// Time-out of an awaited create, join, leave or start request (30 s, once).
struct LobbyRequestTimer {
    engine::Timer timer;
};

}  // namespace client::ecs::lobby
