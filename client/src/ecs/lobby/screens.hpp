// The lobby screens: the list ("Lobbies", rows, "New Lobby"), creation ("Create Lobby"), the
// join password, and the in-lobby screen whose content is rebuilt from LobbyContext on change.
//
//   in_lobby_ui: settings column (mode button + dialog, team choices 2/4, rank switch, minutes
//   slider), player list, status line, "Start" for the owner while editable.
// Every settings control goes through SettingsChange::apply: only the owner, before the start,
// with a real change and no lobby request in flight.
#pragma once

#include "client/assets/mod.hpp"
#include "client/ecs/lobby/records.hpp"
#include "client/ecs/lobby/requests.hpp"
#include "client/ecs/lobby/resources.hpp"
#include "client/game_state.hpp"
#include "client/resources.hpp"
#include "client/ui/mod.hpp"
#include "engine/app/app.hpp"
#include "engine/ecs/ecs.hpp"

namespace client::ecs::lobby {

namespace lobbies_ui {
struct LobbiesUi {};
struct LobbyList {};
// A row of the list: the lobby's id.
struct LobbyRow {
    Uuid lobby_id;
};
// "Alpha (3 players, locked, active, yours)"
std::string row_text(const Lobby& lobby, const Uuid& own_id);
}  // namespace lobbies_ui

namespace create_ui {
struct CreateUi {};
struct LobbyNameEdit {};
}  // namespace create_ui

namespace join_password_ui {
struct JoinPasswordUi {};
struct JoinPassword {};
}  // namespace join_password_ui

namespace in_lobby_ui {
struct InLobbyUi {};
struct LobbyContent {};
struct LeaveButton {};
struct StartButton {};
struct ModeButton {};
struct ModeDialog {};
struct PlayerList {};
struct RankSwitch {};
struct StarbaseMinutesSlider {};
struct MinutesLabel {
    engine::Entity slider;
};
// A settings choice button: the number of teams or the mode it stands for.
struct SettingChoice {
    enum class Kind : std::uint8_t { Mode = 0, Teams = 1 };
    Kind kind = Kind::Teams;
    std::uint8_t value = 2;
};

// Whether the own user may change the settings now.
bool editable(const resources::LobbyContext& context, const resources::OwnUserId& own);
// The status line of the in-lobby screen.
std::string status_text(const resources::LobbyContext& context);
// Minutes for a slider value: round(clamp(v, 0, 1) * 60).
std::uint16_t minutes_for(float value);

// The one road by which a settings control changes the lobby.
struct SettingsChange {
    Requests& requests;
    engine::Commands& commands;
    const assets::AudioAssets* audio;
    const resources::ApplicationConfiguration& config;
    const resources::LobbyToken& token;
    const resources::OwnUserId& own;
    engine::ResMut<resources::LobbyContext>& context;
    engine::ResMut<PendingRequest>& pending;

    void apply(const LobbySettings& settings);
};
}  // namespace in_lobby_ui

void add_lobby_screens(engine::App& app);

}  // namespace client::ecs::lobby
