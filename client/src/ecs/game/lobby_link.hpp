#pragma once
// What the game-server link and the selection screens read of the lobby client: the assigned
// server's address and game token, the signed-in user name and the current lobby's settings.

#include <cstdint>
#include <string>

#include "client/ecs/lobby/resources.hpp"

namespace client::ecs::game::lobby_link {

using resources::LobbyContext;
using resources::LoginCredentials;
using resources::SelectedLobby;
using resources::ServerLocation;

inline bool has_current_lobby(const LobbyContext& context) { return context.lobby_id.has_value(); }
// The token sent in the log-in: the empty text while no game server is assigned.
inline const std::string& game_token_or_empty(const SelectedLobby& lobby) {
    static const std::string empty;
    return lobby.game_server ? lobby.game_server->game_token : empty;
}
inline bool is_tournament(const LobbyContext& context) {
    return context.settings.mode != ecs::lobby::LobbyMode::Playground;
}
inline bool lobby_rank_restricted(const LobbyContext& context) { return context.settings.rank_restricted; }

}  // namespace client::ecs::game::lobby_link
