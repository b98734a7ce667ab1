/*
 * Applies the lobby service's answers to the client's resources and picks the state that follows.
 * dispatch bundles its system parameters into one Handlers, deals with transport errors itself and
 * passes real responses to handle_lobby_response, which selects the function for the request's
 * kind. The create, join, leave and start handlers drop the time-out and clear PendingRequest
 * whatever the status, while the settings handler only clears PendingRequest. List and poll
 * answers can arrive beside such a request, so they leave PendingRequest alone, and a poll merges
 * its payload around whatever is still awaited.
 */
#include "client/ecs/lobby/responses.hpp"

#include "client/ecs/lobby/records.hpp"
#include "engine/log/log.hpp"

namespace client::ecs::lobby::responses {

namespace {

using game_state::GameState;
using http::HttpKind;
using engine::net::HttpResponse;

constexpr const char* kTarget = "client::ecs::lobby::responses";

// Writes only when something is pending, so an idle PendingRequest is not set again.
void clear_pending(Handlers& h) {
    if (h.pending->value != PendingRequestKind::None) h.pending.set(PendingRequest{});
}
void remove_timer(Handlers& h) { h.commands.remove_resource<LobbyRequestTimer>(); }
void notify(Handlers& h, std::string text, bool is_error) { h.notification.write({std::move(text), is_error}); }

// A bad status or an unreadable body keeps the old list and only logs: the list is asked for again
// every 5 s, so the player needs no notification.
void on_lobbies(Handlers& h, const HttpResponse& r) {
    if (r.status != 200) {
        engine::log::warn(kTarget, "Failed to receive lobbies response: {} {}", r.status, r.status_text);
        return;
    }
    auto list = read_lobby_list(r.body);
    if (!list.ok()) {
        engine::log::warn(kTarget, "Failed to parse lobbies response: {}", list.error());
        return;
    }
    // The comparison is sensitive to order, so the same lobbies in another order count as a change
    // and rebuild the rows.
    if (list.record() == h.lobbies->lobbies) return;
    h.lobbies.get_mut().lobbies = std::move(list.record());
}

// Only 201 counts as created. A 201 with an unreadable body is handled as a failure, since without
// the lobby's id there is nothing to show or poll.
void on_create(Handlers& h, const HttpResponse& r) {
    remove_timer(h);
    if (r.status == 201) {
        auto lobby = read_lobby(r.body);
        if (lobby.ok()) {
            const Lobby& l = lobby.record();
            notify(h, "Lobby created", false);
            // The fields are filled by position and must follow the declaration order of
            // LobbyContext. The last one, started, takes the service's waiting_for_game_server.
            h.context.set(resources::LobbyContext{l.lobby_id, l.name, l.owner_id, l.players, l.game_server,
                                                  l.settings, l.waiting_for_game_server});
            h.next_game_state.set(GameState::InLobby);
        } else {
            engine::log::warn(kTarget, "Failed to parse created lobby: {}", lobby.error());
            notify(h, "Failed to enter created lobby", true);
            h.next_game_state.set(GameState::ShowLobbies);
        }
    } else {
        engine::log::warn(kTarget, "Create lobby failed: {} {}", r.status, r.status_text);
        notify(h, "Failed to create lobby", true);
        h.next_game_state.set(GameState::ShowLobbies);
    }
    clear_pending(h);
}

// The answer's body is not read. The id and name were put into the context when the row was
// clicked, and the owner, players and settings arrive with the next accepted poll.
void on_join(Handlers& h, const HttpResponse& r) {
    remove_timer(h);
    if (r.status == 200 || r.status == 202) {
        if (h.context->lobby_id) {
            notify(h, "Joined lobby", false);
            h.next_game_state.set(GameState::InLobby);
        } else {
            engine::log::warn(kTarget, "Join succeeded but no lobby was selected");
            h.next_game_state.set(GameState::ShowLobbies);
        }
    } else if (r.status == 403) {
        engine::log::warn(kTarget, "Join rejected: {}", r.status_text);
        notify(h, "Failed to join lobby: wrong password or lobby full", true);
        h.next_game_state.set(GameState::ShowLobbies);
    } else {
        engine::log::warn(kTarget, "Join lobby failed: {} {}", r.status, r.status_text);
        notify(h, "Failed to join lobby", true);
        h.next_game_state.set(GameState::ShowLobbies);
    }
    clear_pending(h);
}

// The player goes back to the list even when the service refuses the leave; only the notification
// differs.
void on_leave(Handlers& h, const HttpResponse& r) {
    if (r.status == 200 || r.status == 204) {
        notify(h, "Left lobby", false);
    } else {
        engine::log::warn(kTarget, "Leave lobby failed: {} {}", r.status, r.status_text);
        notify(h, "Failed to leave lobby", true);
    }
    remove_timer(h);
    h.next_game_state.set(GameState::ShowLobbies);
    clear_pending(h);
}

// A refusal does not reset context.started, which start_lobby set before sending. Once the pending
// request is cleared below, the next good poll replaces it with the service's value.
void on_start(Handlers& h, const HttpResponse& r) {
    // A start answer changes the state only while the start is awaited (a late answer must not
    // pull the player back into a lobby left meanwhile).
    if (h.state == GameState::AwaitStartLobby) h.next_game_state.set(GameState::InLobby);
    if (r.status == 403) {
        engine::log::warn(kTarget, "Not lobby owner");
        notify(h, "Only the lobby owner can start the game", true);
    } else if (r.status != 200 && r.status != 202) {
        engine::log::warn(kTarget, "Start lobby failed: {} {}", r.status, r.status_text);
        notify(h, "Failed to start lobby", true);
    }
    remove_timer(h);
    clear_pending(h);
}

// Makes no state change, as the player stays in the lobby while settings are sent. After a failure
// the locally changed settings stay until a later poll overwrites them.
void on_settings(Handlers& h, const HttpResponse& r) {
    if (r.status != 200 && r.status != 204) {
        engine::log::warn(kTarget, "Change of the settings failed: {} {}", r.status, r.status_text);
        notify(h,
               r.status == 403   ? "Only the lobby owner can change the settings"
               : r.status == 409 ? "The settings cannot be changed after the start"
                                 : "Failed to change the settings",
               true);
    }
    clear_pending(h);
}

std::string optional_id_text(const std::optional<Uuid>& id) {
    return id ? "Some(" + id->to_string() + ")" : std::string("None");
}

void on_poll(Handlers& h, const engine::net::HttpResponse& r, const std::string& key) {
    if (r.status == 404) {
        // Only the current lobby's closing leaves it; a late answer for another lobby does not.
        if (!h.context->lobby_id || h.context->lobby_id->to_string() != key) {
            engine::log::warn(kTarget, "poll returned 404 for lobby {} but we are in {}", key,
                              optional_id_text(h.context->lobby_id));
            return;
        }
        engine::log::warn(kTarget, "Lobby no longer exists");
        remove_timer(h);
        notify(h, "Lobby was closed", true);
        h.next_game_state.set(GameState::ShowLobbies);
        return;
    }
    if (r.status != 200) {
        engine::log::warn(kTarget, "Failed to poll lobby: {} {}", r.status, r.status_text);
        return;
    }
    auto payload = read_lobby_payload(r.body);
    if (!payload.ok()) {
        engine::log::warn(kTarget, "Failed to parse lobby response: {}", payload.error());
        return;
    }
    LobbyPayload& p = payload.record();
    const resources::LobbyContext& current = *h.context;
    // The id in the body must also match, so a late answer for a lobby left meanwhile cannot
    // overwrite the current one.
    if (!current.lobby_id || *current.lobby_id != p.lobby_id) {
        engine::log::warn(kTarget, "poll returned lobby {} but we are in {}", p.lobby_id.to_string(),
                          optional_id_text(current.lobby_id));
        return;
    }
    // While a settings or start request is awaited, the poll may have been answered before it took
    // effect, so the local value wins. For example, after the owner changes teams from 2 to 4, a
    // poll still saying 2 keeps 4 as long as UpdateSettings is pending.
    resources::LobbyContext candidate{
        current.lobby_id,
        std::move(p.name),
        p.owner_id,
        std::move(p.players),
        std::move(p.game_server),
        h.pending->value == PendingRequestKind::UpdateSettings ? current.settings : p.settings,
        h.pending->value == PendingRequestKind::StartLobby ? current.started : p.waiting_for_game_server,
    };
    // The lobby is polled every 2 s and refresh_content runs on each change of the context, so an
    // equal candidate must not be written. The moves above took from the payload, so current is
    // still intact here.
    if (candidate == current) return;
    h.context.set(std::move(candidate));
}

}  // namespace

// With no default case, a compiler can warn when a new kind is not handled. A LeaveUnobserved
// response ends here without effect.
void handle_lobby_response(Handlers& h, HttpKind kind, const std::string& key, const HttpResponse& response) {
    switch (kind) {
        case HttpKind::Lobbies: on_lobbies(h, response); break;
        case HttpKind::CreateLobby: on_create(h, response); break;
        case HttpKind::JoinLobby: on_join(h, response); break;
        case HttpKind::LeaveLobby: on_leave(h, response); break;
        case HttpKind::StartLobby: on_start(h, response); break;
        case HttpKind::UpdateSettings: on_settings(h, response); break;
        case HttpKind::PollLobby: on_poll(h, response, key); break;
        case HttpKind::LeaveUnobserved:
        case HttpKind::Login:
        case HttpKind::Register: break;
    }
}

// The Handlers refer to this function's own parameters and must not outlive the call. The state is
// copied once, so all answers read in one run are judged against the same state.
void dispatch(engine::Commands commands, engine::MessageReader<http::HttpResponseEvent> responses,
              engine::MessageWriter<resources::NotificationMessage> notification,
              engine::ResMut<PendingRequest> pending, engine::ResMut<resources::LobbyContext> context,
              engine::ResMut<resources::Lobbies> lobbies, engine::NextState<GameState> next_game_state,
              engine::State<GameState> state) {
    Handlers h{commands, notification, pending, context, lobbies, next_game_state, state.get()};
    for (const http::HttpResponseEvent& ev : responses.read()) {
        if (ev.kind == HttpKind::Login || ev.kind == HttpKind::Register) continue;
        // The text alternative of the result is a transport error. Apart from LeaveUnobserved the
        // kind is not looked at, so a failed poll or list refresh also clears the pending request
        // and leads to ShowLobbies.
        if (const auto* error = std::get_if<std::string>(&ev.result)) {
            if (ev.kind == HttpKind::LeaveUnobserved) continue;
            engine::log::warn(kTarget, "Lobby request transport error: {}", *error);
            notify(h, "Connection error", true);
            if (pending->value != PendingRequestKind::None) pending.set(PendingRequest{});
            commands.remove_resource<LobbyRequestTimer>();
            next_game_state.set(GameState::ShowLobbies);
            continue;
        }
        const auto& response = std::get<engine::net::HttpResponse>(ev.result);
        handle_lobby_response(h, ev.kind, ev.key, response);
    }
}

}  // namespace client::ecs::lobby::responses
