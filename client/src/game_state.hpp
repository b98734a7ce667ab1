#pragma once
// The application state: which screen or phase the client is in.

#include <cstdint>
#include <string_view>

#include <fmt/format.h>

namespace client::game_state {

// Stored and compared by position; the order is fixed.
enum class GameState : std::uint8_t {
    LoadingPass1,
    LoadingPass2,
    PreAuthentication,
    RegisterCredentials,
    Register,
    AwaitRegister,
    SignInCredentials,
    SignIn,
    AwaitSignIn,
    Settings,
    ShowLobbies,
    CreateLobby,
    AwaitCreateLobby,
    JoinLobbyPassword,
    AwaitJoinLobby,
    InLobby,
    AwaitLeaveLobby,
    AwaitStartLobby,
    ConnectGameServer,
    LoginGameServer,
    FactionSelection,
    FactionSelected,
    AwaitJoin,
    ShipSelection,
    ShipSelected,
    AwaitShip,
    Game,
};

inline constexpr std::size_t game_state_count = 27;

// The value's name, as used in log texts.
std::string_view debug_name(GameState state);

}  // namespace client::game_state

template <>
struct fmt::formatter<client::game_state::GameState> : fmt::formatter<std::string_view> {
    template <typename Context>
    auto format(client::game_state::GameState state, Context& ctx) const {
        return fmt::formatter<std::string_view>::format(client::game_state::debug_name(state), ctx);
    }
};
