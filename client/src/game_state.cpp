/*
 * Maps a state to printable text by using its numeric value as an index into a fixed table.
 */
#include "client/game_state.hpp"

#include <array>

namespace client::game_state {

namespace {
// The entries stand in the enumerator order of GameState, so both lists must change together.
constexpr std::array<std::string_view, game_state_count> names{
    "LoadingPass1",      "LoadingPass2",      "PreAuthentication", "RegisterCredentials",
    "Register",          "AwaitRegister",     "SignInCredentials", "SignIn",
    "AwaitSignIn",       "Settings",          "ShowLobbies",       "CreateLobby",
    "AwaitCreateLobby",  "JoinLobbyPassword", "AwaitJoinLobby",    "InLobby",
    "AwaitLeaveLobby",   "AwaitStartLobby",   "ConnectGameServer", "LoginGameServer",
    "FactionSelection",  "FactionSelected",   "AwaitJoin",         "ShipSelection",
    "ShipSelected",      "AwaitShip",         "Game",
};
// Game must stay the last enumerator: its value 26 plus one gives the 27 names.
static_assert(static_cast<std::size_t>(GameState::Game) + 1 == game_state_count);
}  // namespace

std::string_view debug_name(GameState state) {
    auto index = static_cast<std::size_t>(state);
    // A number cast to GameState from outside the enum gets the placeholder instead of reading
    // past the table.
    return index < names.size() ? names[index] : std::string_view{"GameState(?)"};
}

}  // namespace client::game_state
