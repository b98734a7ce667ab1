// The lobby systems that ask the service on a timer or on a state change, the request time-out,
// the hand-over of an assigned game server, and the lobby states' run condition.
//
//   on entering ShowLobbies: leave_started_lobby -> reset_lobby_context, and refresh_lobbies
//   ShowLobbies: request_lobbies (every 5 s)      InLobby: poll_current_lobby (every 2 s, unless held back)
//   Await{Create,Join,Leave,Start}Lobby: await_lobby_request (30 s time-out -> ShowLobbies)
//   InLobby: connect_when_game_server_ready (assigned server -> SelectedLobby, ServerLocation,
//            StartedLobby; PendingRequest None; ConnectGameServer)
#pragma once

#include "client/ecs/lobby/requests.hpp"
#include "client/ecs/lobby/resources.hpp"
#include "client/ecs/notification.hpp"
#include "client/game_state.hpp"
#include "client/http.hpp"
#include "client/resources.hpp"
#include "engine/app/app.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/time/time.hpp"

namespace client::ecs::lobby {

using game_state::GameState;

// True in the eight lobby states (ShowLobbies .. AwaitStartLobby).
bool in_lobby_states(engine::State<GameState> state);

void refresh_lobbies(Requests requests, engine::ResMut<PendingRequest> pending,
                     engine::Res<resources::ApplicationConfiguration> config, engine::OptRes<resources::LobbyToken> token,
                     engine::ResMut<LobbyUpdateTimer> timer);

void request_lobbies(Requests requests, engine::ResMut<PendingRequest> pending,
                     engine::Res<resources::ApplicationConfiguration> config, engine::Res<engine::Time> time,
                     engine::OptRes<resources::LobbyToken> token, engine::ResMut<LobbyUpdateTimer> timer);

void poll_current_lobby(Requests requests, engine::ResMut<PendingRequest> pending,
                        engine::Res<resources::ApplicationConfiguration> config,
                        engine::OptRes<resources::LobbyToken> token, engine::Res<engine::Time> time,
                        engine::Res<resources::LobbyContext> context, engine::ResMut<InLobbyPollTimer> timer);

// Tells the service the player leaves a lobby whose match had a game server: the one still in
// LobbyContext (no request in flight), or the one remembered by the hand-over (StartedLobby).
void leave_started_lobby(Requests requests, engine::Res<resources::ApplicationConfiguration> config,
                         engine::OptRes<resources::LobbyToken> token, engine::OptRes<resources::OwnUserId> own_id,
                         engine::Res<resources::LobbyContext> context, engine::Res<PendingRequest> pending,
                         engine::ResMut<resources::StartedLobby> started);

void reset_lobby_context(engine::ResMut<resources::LobbyContext> context);

void enter_in_lobby(engine::ResMut<InLobbyPollTimer> timer, engine::Res<resources::LobbyContext> context,
                    engine::MessageWriter<resources::NotificationMessage> notifications);

void await_lobby_request(engine::Commands commands, engine::MessageWriter<resources::NotificationMessage> notifications,
                         engine::Res<engine::Time> time, engine::ResMut<LobbyRequestTimer> timer,
                         engine::ResMut<PendingRequest> pending, engine::NextState<GameState> next);

void connect_when_game_server_ready(engine::Commands commands, engine::NextState<GameState> next,
                                    engine::ResMut<resources::LobbyContext> context,
                                    engine::ResMut<PendingRequest> pending,
                                    engine::ResMut<resources::StartedLobby> started,
                                    engine::MessageWriter<resources::NotificationMessage> notifications);

}  // namespace client::ecs::lobby
