#pragma once
// The application state: which screen or phase the client is in.

#include <cstdint>

#include "engine/ecs/reflect.hpp"

namespace client::game_state {

// Stored and compared by position; the order is fixed. Its debug form is the value's name.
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

ENGINE_REFLECT_ENUM(GameState, LoadingPass1, LoadingPass2, PreAuthentication, RegisterCredentials,
                    Register, AwaitRegister, SignInCredentials, SignIn, AwaitSignIn, Settings,
                    ShowLobbies, CreateLobby, AwaitCreateLobby, JoinLobbyPassword, AwaitJoinLobby,
                    InLobby, AwaitLeaveLobby, AwaitStartLobby, ConnectGameServer, LoginGameServer,
                    FactionSelection, FactionSelected, AwaitJoin, ShipSelection, ShipSelected,
                    AwaitShip, Game)

}  // namespace client::game_state
