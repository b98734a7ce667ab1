#pragma once
// What the game-server link and the selection screens read of the lobby client: the assigned
// server's address and game token, the signed-in user name and the current lobby.

#include <cstdint>
#include <optional>
#include <string>

namespace client::ecs::game::lobby_link {

// The assigned game server's address: an IP literal or a host name, and its port.
struct ServerLocation {
    std::string host;
    std::uint16_t port = 0;
};

// The game server the lobby service assigned; only its token is sent in the log-in.
struct SelectedLobby {
    std::optional<std::string> game_token;
};

// The user name of the signed-in user.
struct LoginCredentials {
    std::string username;
    std::string password;
};

// The lobby the player is in, as far as the link needs it.
struct LobbyContext {
    std::optional<std::string> lobby_id;
    std::uint8_t mode = 0;  // 0 playground, 1 tournament
    bool rank_restricted = false;
};

inline bool has_current_lobby(const LobbyContext& context) { return context.lobby_id.has_value(); }
inline const std::string& game_token_or_empty(const SelectedLobby& lobby) {
    static const std::string empty;
    return lobby.game_token ? *lobby.game_token : empty;
}
inline std::uint8_t lobby_mode(const LobbyContext& context) { return context.mode; }
inline bool lobby_rank_restricted(const LobbyContext& context) { return context.rank_restricted; }

}  // namespace client::ecs::game::lobby_link
