/*
 * Decides when the lobby service is asked and when the client moves on from a lobby. Timers drive
 * the list and the poll of the current lobby, and both record their request in PendingRequest
 * before the message goes out. A poll is skipped while PendingRequest holds it back, and a request
 * that outlives LobbyRequestTimer sends the player back to ShowLobbies. Once LobbyContext has a
 * game server, the hand-over stores the lobby id in StartedLobby, so that a later return to the
 * list can still send the leave request.
 */
#include "client/ecs/lobby/polling.hpp"

#include "engine/log/log.hpp"

namespace client::ecs::lobby {

namespace {
constexpr const char* kTarget = "client::ecs::lobby";

// The result only views strings owned by the two resources, so it is passed straight on to a
// request builder and not kept.
ServiceAccess access_of(const resources::ApplicationConfiguration& config, const resources::LobbyToken& token) {
    return {config.lobby_base_url, token.value};
}
}  // namespace

// This is a range test on the enumerators, so a lobby state must be declared between ShowLobbies
// and AwaitStartLobby to count as one.
bool in_lobby_states(engine::State<GameState> state) {
    const auto s = state.get();
    return s >= GameState::ShowLobbies && s <= GameState::AwaitStartLobby;
}

void refresh_lobbies(Requests requests, engine::ResMut<PendingRequest> pending,
                     engine::Res<resources::ApplicationConfiguration> config, engine::OptRes<resources::LobbyToken> token,
                     engine::ResMut<LobbyUpdateTimer> timer) {
    // Restarting the period puts the next timed request a full 5 s after this one, instead of
    // right behind it.
    timer.get_mut().timer.reset();
    if (!token) return;  // not signed in: nothing to ask for
    request_lobby_list(requests, access_of(*config, *token), pending.get_mut());
}

void request_lobbies(Requests requests, engine::ResMut<PendingRequest> pending,
                     engine::Res<resources::ApplicationConfiguration> config, engine::Res<engine::Time> time,
                     engine::OptRes<resources::LobbyToken> token, engine::ResMut<LobbyUpdateTimer> timer) {
    // The timer ticks before the token is looked at, so time runs on while signed out; a period
    // that ends then sends nothing.
    if (!timer.get_mut().timer.tick(time->delta()).just_finished() || !token) return;
    request_lobby_list(requests, access_of(*config, *token), pending.get_mut());
}

void poll_current_lobby(Requests requests, engine::ResMut<PendingRequest> pending,
                        engine::Res<resources::ApplicationConfiguration> config,
                        engine::OptRes<resources::LobbyToken> token, engine::Res<engine::Time> time,
                        engine::Res<resources::LobbyContext> context, engine::ResMut<InLobbyPollTimer> timer) {
    if (!context->lobby_id) return;
    // Both early returns come before the tick, so the timer stands still meanwhile. If 1.5 s of
    // the 2 s have passed when a request holds polling back, the poll comes 0.5 s after the hold
    // ends.
    if (pending->holds_back()) return;
    if (!timer.get_mut().timer.tick(time->delta()).just_finished() || !token) return;
    request_poll(requests, access_of(*config, *token), pending.get_mut(), *context->lobby_id);
}

void leave_started_lobby(Requests requests, engine::Res<resources::ApplicationConfiguration> config,
                         engine::OptRes<resources::LobbyToken> token, engine::OptRes<resources::OwnUserId> own_id,
                         engine::Res<resources::LobbyContext> context, engine::Res<PendingRequest> pending,
                         engine::ResMut<resources::StartedLobby> started) {
    // Returning here leaves StartedLobby as it is, so the leave request can still be sent on a
    // later entry with a token and user id.
    if (!token || !own_id) return;
    std::optional<Uuid> lobby;
    // The current lobby counts only if it has a game server and nothing is in flight. After the
    // hand-over its game_server is empty, so the choice falls to StartedLobby.
    if (context->lobby_id && pending->value == PendingRequestKind::None && context->game_server)
        lobby = context->lobby_id;
    else if (started->lobby_id)
        lobby = started->lobby_id;
    // The remembered id is dropped whichever lobby was chosen, so one hand-over leads to at most
    // one leave request.
    if (started->lobby_id) started.get_mut().lobby_id.reset();
    if (!lobby) return;
    request_leave_unobserved(requests, access_of(*config, *token), *lobby, own_id->value);
}

void reset_lobby_context(engine::ResMut<resources::LobbyContext> context) { context.set(resources::LobbyContext{}); }

void enter_in_lobby(engine::ResMut<InLobbyPollTimer> timer, engine::Res<resources::LobbyContext> context,
                    engine::MessageWriter<resources::NotificationMessage> notifications) {
    // The first poll comes a full 2 s after entry. A missing lobby id is only reported: the state
    // stays, and poll_current_lobby does nothing without an id.
    timer.get_mut().timer.reset();
    if (context->lobby_id) return;
    engine::log::warn(kTarget, "Entered lobby without a lobby id");
    notifications.write({"Entered lobby without a lobby id", true});
}

void await_lobby_request(engine::Commands commands, engine::MessageWriter<resources::NotificationMessage> notifications,
                         engine::Res<engine::Time> time, engine::ResMut<LobbyRequestTimer> timer,
                         engine::ResMut<PendingRequest> pending, engine::NextState<GameState> next) {
    if (!timer.get_mut().timer.tick(time->delta()).finished()) return;
    engine::log::warn(kTarget, "Lobby request timeout");
    notifications.write({"Request timed out", true});
    // Clearing the pending kind stops a request that timed out from holding back later polls.
    // Removing the timer ends this system's run condition.
    pending.set(PendingRequest{});
    commands.remove_resource<LobbyRequestTimer>();
    next.set(GameState::ShowLobbies);
}

void connect_when_game_server_ready(engine::Commands commands, engine::NextState<GameState> next,
                                    engine::ResMut<resources::LobbyContext> context,
                                    engine::ResMut<PendingRequest> pending,
                                    engine::ResMut<resources::StartedLobby> started,
                                    engine::MessageWriter<resources::NotificationMessage> notifications) {
    if (!context->game_server) return;
    const ecs::lobby::GameServer server = *context->game_server;
    commands.insert_resource(resources::SelectedLobby{server});
    commands.insert_resource(resources::ServerLocation{server.host, server.port});
    // An empty game_server makes the next run return at the top, so the hand-over happens once per
    // assigned server.
    context.get_mut().game_server.reset();
    // The link may fall back to InLobby: polling must not stay blocked by a request of the lobby.
    if (pending->value != PendingRequestKind::None) pending.set(PendingRequest{});
    started.get_mut().lobby_id = context->lobby_id;
    notifications.write({"Game server ready, connecting...", false});
    next.set(GameState::ConnectGameServer);
}

}  // namespace client::ecs::lobby
