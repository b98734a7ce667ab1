/*
 * Registers the lobby's messages, resources and systems on the app and ties the polling systems to
 * the game states they work in. The timed systems send requests out as messages, while
 * responses::dispatch runs in whichever lobby state is current. PendingRequest and LobbyContext
 * are the state these systems share.
 */
#include "client/ecs/lobby/mod.hpp"

#include "client/ecs/lobby/polling.hpp"
#include "client/ecs/lobby/responses.hpp"
#include "client/ecs/lobby/screens.hpp"

namespace client::ecs::lobby {

void LobbyPlugin::build(engine::App& app) const {
    using engine::chain;
    using engine::in_state;
    using engine::OnEnter;
    using engine::OnExit;
    using engine::Update;
    using namespace std::chrono_literals;

    app.add_message<http::HttpRequestEvent>().add_message<http::HttpResponseEvent>();
    app.init_resource<LobbyUpdateTimer>();
    // The resource has to exist before its period can be set, so each init_resource comes before
    // the access to its timer.
    app.world().get_resource_mut_unmarked<LobbyUpdateTimer>()->timer = engine::Timer::repeating(5s);
    app.init_resource<InLobbyPollTimer>();
    app.world().get_resource_mut_unmarked<InLobbyPollTimer>()->timer = engine::Timer::repeating(2s);
    app.init_resource<resources::Lobbies>()
        .init_resource<resources::SelectedLobby>()
        .init_resource<resources::LobbyContext>()
        .init_resource<resources::OwnUserId>()
        .init_resource<PendingRequest>()
        .init_resource<resources::StartedLobby>();

    app.add_systems(Update, engine::system(request_lobbies).run_if(in_state(GameState::ShowLobbies)))
        .add_systems(Update, engine::system(responses::dispatch).run_if(engine::Condition(in_lobby_states)));
    // await_lobby_request takes the timer as a required resource, and that timer exists only while
    // an awaited request runs, hence the second condition.
    for (GameState s : {GameState::AwaitCreateLobby, GameState::AwaitJoinLobby, GameState::AwaitLeaveLobby,
                        GameState::AwaitStartLobby})
        app.add_systems(Update, engine::system(await_lobby_request)
                                    .run_if(in_state(s) && engine::resource_exists<LobbyRequestTimer>));
    app.add_systems(Update, engine::group(poll_current_lobby, connect_when_game_server_ready)
                                .run_if(in_state(GameState::InLobby)));
    // The order matters: leave_started_lobby reads the lobby id that reset_lobby_context wipes,
    // and it wants no pending request, which refresh_lobbies would set.
    app.add_systems(OnEnter{GameState::ShowLobbies},
                    chain(leave_started_lobby, reset_lobby_context, refresh_lobbies));
    add_lobby_screens(app);
}

}  // namespace client::ecs::lobby
