// The lobby service's answers turned into state: Lobbies, LobbyContext, PendingRequest, the
// request time-out, notifications and the next state. Runs only in the lobby states.
//
//   dispatch: transport error -> "Connection error", ShowLobbies (LeaveUnobserved: ignored);
//             otherwise handle_lobby_response per kind and status.
// An answer equal to what the client holds writes nothing, so the screens rebuild only on change.
#pragma once

#include "client/ecs/lobby/resources.hpp"
#include "client/ecs/notification.hpp"
#include "client/game_state.hpp"
#include "client/http.hpp"
#include "engine/app/app.hpp"
#include "engine/ecs/ecs.hpp"

namespace client::ecs::lobby::responses {

// What a per-kind handler may touch.
struct Handlers {
    engine::Commands& commands;
    engine::MessageWriter<resources::NotificationMessage>& notification;
    engine::ResMut<PendingRequest>& pending;
    engine::ResMut<resources::LobbyContext>& context;
    engine::ResMut<resources::Lobbies>& lobbies;
    engine::NextState<game_state::GameState>& next_game_state;
    game_state::GameState state;  // the current state, when the answer is read
};

// `key` is the request's key (the lobby id for a poll).
void handle_lobby_response(Handlers& h, http::HttpKind kind, const std::string& key,
                           const engine::net::HttpResponse& response);

void dispatch(engine::Commands commands, engine::MessageReader<http::HttpResponseEvent> responses,
              engine::MessageWriter<resources::NotificationMessage> notification,
              engine::ResMut<PendingRequest> pending, engine::ResMut<resources::LobbyContext> context,
              engine::ResMut<resources::Lobbies> lobbies, engine::NextState<game_state::GameState> next_game_state,
              engine::State<game_state::GameState> state);

}  // namespace client::ecs::lobby::responses
