/*
 * Takes the player from the lobby onto the game server and back. Entering ConnectGameServer
 * resolves the host and opens a QUIC connection, handle_connection waits for the outcome, and
 * login sends one packet and waits for an own id before faction selection. Failures on the way,
 * and a connection lost later, end in go_back_to_lobby. The steps share their progress through
 * resources: the client's default connection names the current attempt, the two timers limit the
 * waiting, and OwnId tells that the login succeeded.
 */
#include "client/ecs/game/server_link.hpp"

#include "engine/log/log.hpp"
#include "model/model.hpp"

namespace client::ecs::game::server_link {

namespace {

constexpr engine::log::Logger lg{"client::ecs::game::server_link"};

// Sets the message's second field to true for all notifications sent from here.
void notify_error(engine::MessageWriter<resources::NotificationMessage>& notify, std::string text) {
    notify.write(resources::NotificationMessage{std::move(text), true});
}

void close_all(engine::net::QuicClient& quic) {
    for (engine::net::ConnectionId id : quic.connection_ids()) quic.close(id);
}

// Back to the lobby: the fallback state, and nothing of the game left behind (no timed state
// switch, no game entities).
void go_back_to_lobby(engine::Commands& commands, const LobbyContext& lobby, engine::NextState<GameState>& next,
                      GameElements& game_elements) {
    next.set(lobby_fallback(lobby));
    commands.remove_resource<resources::SwitchGameStateTimer>();
    for (auto [entity] : game_elements) commands.entity(entity).despawn();
}

}  // namespace

// The two results differ in effect: entering ShowLobbies also runs leave_game_server, which closes
// connections and clears the identity, while no such system is registered here for InLobby.
GameState lobby_fallback(const LobbyContext& context) {
    return lobby_link::has_current_lobby(context) ? GameState::InLobby : GameState::ShowLobbies;
}

// An OwnId left set would make the next login step take the player as already logged in and skip
// the packet. The own user's entity is not despawned here but given a default RemainingLifetime.
void reset_own_identity(engine::Commands& commands, OwnUsers& own_users) {
    commands.insert_resource(resources::OwnId{});
    // Stale packets of this server must not bring the old own id back.
    commands.insert_resource(resources::ServerState{});
    if (auto own = own_users.single()) commands.entity(std::get<0>(*own)).insert(model::RemainingLifetime{});
}

void start_connection(engine::Commands commands, engine::ResMut<engine::net::QuicClient> quic,
                      engine::NextState<GameState> next, engine::Res<lobby_link::ServerLocation> location,
                      engine::Res<LobbyContext> lobby, engine::MessageWriter<resources::NotificationMessage> notify,
                      engine::OptRes<HostResolver> resolver, GameElements game_elements) {
    lg.info("connecting");
    // Timers of an earlier attempt would skip this attempt's log-in or end it early.
    commands.remove_resource<ConnectionTimer>();
    commands.remove_resource<LoginRequestTimer>();
    // Leaves no earlier connection open beside the new one.
    close_all(quic.get_mut());

    const std::string& host = location->host;
    // A literal IP address needs no lookup; only other hosts, an empty one included, go on to the
    // resolver.
    std::optional<engine::net::IpAddress> ip = engine::net::IpAddress::parse(host);
    if (!ip) {
        // A HostResolver resource, if present, takes the place of the system lookup. Both give
        // either an error text or a list of addresses, and the answer is used at once, within this
        // system.
        auto answer = resolver ? resolver->resolve(host, location->port)
                               : engine::net::resolve_host(host, location->port);
        if (const auto* error = std::get_if<std::string>(&answer)) {
            lg.warn("Failed to resolve {}: {}", host, *error);
            notify_error(notify, fmt::format("Failed to resolve server host: {}", host));
            go_back_to_lobby(commands, *lobby, next, game_elements);
            return;
        }
        ip = engine::net::choose_address(std::get<std::vector<engine::net::IpAddress>>(answer));
        // A lookup can succeed and still offer no address to choose, which ends the attempt like a
        // failed one.
        if (!ip) {
            notify_error(notify, fmt::format("Failed to resolve server host: {}", host));
            go_back_to_lobby(commands, *lobby, next, game_elements);
            return;
        }
    }

    auto opened = quic.get_mut().open(engine::net::QuicConfig::for_server(*ip, location->port));
    if (const auto* error = std::get_if<std::string>(&opened)) {
        lg.warn("Failed to open connection: {}", *error);
        go_back_to_lobby(commands, *lobby, next, game_elements);
        return;
    }
    const engine::net::ConnectionId id = std::get<engine::net::ConnectionId>(opened);
    // handle_connection recognises this attempt by the default connection, so it has to be set
    // before any result is read.
    quic.get_mut().set_default_connection(id);
    quic.get_mut().set_default_channel(id, 0);
    // Started only once a connection is really opening; the early returns above leave no timer
    // behind.
    commands.insert_resource(ConnectionTimer{engine::Timer::once(connection_timeout)});
}

// Reads all waiting results first and decides afterwards, so no message is left over for the next
// run. If both a success and a failure of the current connection are waiting, the success wins.
// With neither, the guard timer advances and ends the attempt when it runs out.
void handle_connection(engine::Commands commands, engine::ResMut<engine::net::QuicClient> quic,
                       engine::MessageReader<engine::net::ConnectionEstablished> established,
                       engine::MessageReader<engine::net::ConnectionFailed> failed,
                       engine::OptResMut<ConnectionTimer> timer, engine::Res<engine::Time> time,
                       engine::Res<LobbyContext> lobby, engine::NextState<GameState> next,
                       engine::MessageWriter<resources::NotificationMessage> notify, GameElements game_elements) {
    auto& client = quic.get_mut();
    bool connected = false;
    for (const auto& e : established.read()) {
        // Results can also belong to a connection that is no longer the default one. Those are
        // closed and have no say in the current attempt.
        if (client.default_connection() == e.id)
            connected = true;
        else
            client.close(e.id);
    }
    std::optional<std::string> failure;
    bool timed_out = false;
    for (const auto& e : failed.read()) {
        if (client.default_connection() == e.id) {
            failure = e.error;
            timed_out = e.timed_out;
        } else {
            client.close(e.id);
        }
    }

    if (connected) {
        lg.info("got connection");
        commands.remove_resource<ConnectionTimer>();
        next.set(GameState::LoginGameServer);
        return;
    }
    // A server that never answered: the transport gave up waiting before the guard did, and the
    // player is told it timed out, as the guard would (the attempt is over; its resources go).
    if (failure && timed_out) {
        commands.remove_resource<ConnectionTimer>();
        lg.warn("Connection timeout");
        close_all(client);
        notify_error(notify, "Connection timeout");
        go_back_to_lobby(commands, *lobby, next, game_elements);
        return;
    }
    if (failure) {
        commands.remove_resource<ConnectionTimer>();
        lg.warn("Connection failed: {}", *failure);
        close_all(client);
        notify_error(notify, "Connection to the game server failed");
        go_back_to_lobby(commands, *lobby, next, game_elements);
        return;
    }
    // Without a timer the wait has no limit of its own here and ends only with a message from the
    // transport.
    if (!timer) return;
    if (!timer.get_mut().timer.tick(time->delta()).just_finished()) return;
    commands.remove_resource<ConnectionTimer>();
    lg.warn("Connection timeout");
    notify_error(notify, "Connection timeout");
    go_back_to_lobby(commands, *lobby, next, game_elements);
}

// Runs on each fixed step in one of three phases: an own id is present and the login is done, a
// timer is running and the answer is awaited, or neither holds and the packet is sent.
void login(engine::Commands commands, engine::MessageWriter<ClientPackets> packets, engine::NextState<GameState> next,
           engine::Res<LobbyContext> lobby, engine::Res<engine::Time> time,
           engine::Res<lobby_link::LoginCredentials> credentials, engine::ResMut<engine::net::QuicClient> quic,
           engine::Res<lobby_link::SelectedLobby> selected, engine::OptResMut<LoginRequestTimer> timer,
           engine::Res<resources::OwnId> own_id, OwnUsers own_users, GameElements game_elements) {
    // Tested before the timer, so an id that arrives on the very step the time runs out still
    // counts as a login.
    if (own_id->value) {
        commands.remove_resource<LoginRequestTimer>();
        next.set(GameState::FactionSelection);
        return;
    }
    if (timer) {
        if (!timer.get_mut().timer.tick(time->delta()).just_finished()) return;
        commands.remove_resource<LoginRequestTimer>();
        lg.warn("Login timeout");
        close_all(quic.get_mut());
        // Clears the identity along with the closed connection, so that a later attempt starts
        // without an own id.
        reset_own_identity(commands, own_users);
        go_back_to_lobby(commands, *lobby, next, game_elements);
        return;
    }
    ClientPackets::Login packet{credentials->username, lobby_link::game_token_or_empty(*selected),
                                packets::client_packets::CLIENT_VERSION};
    lg.info("Trying to join game server...");
    packets.write(ClientPackets{std::move(packet)});
    // The timer is also the mark that the packet has been sent: while it exists, the branch above
    // returns before a second one is written.
    commands.insert_resource(LoginRequestTimer{engine::Timer::once(login_timeout)});
}

void handle_disconnect(engine::Commands commands, engine::MessageReader<engine::net::ConnectionLost> lost,
                       engine::State<GameState> state, engine::Res<LobbyContext> lobby,
                       engine::NextState<GameState> next, engine::MessageWriter<resources::NotificationMessage> notify,
                       OwnUsers own_users, GameElements game_elements) {
    // Several losses waiting at once are handled as one. Clearing them keeps the next run from
    // sending the player back to the lobby again.
    if (lost.is_empty()) return;
    lost.clear();
    lg.info("lost connection in state {}", state.get());
    reset_own_identity(commands, own_users);
    go_back_to_lobby(commands, *lobby, next, game_elements);
    notify_error(notify, "Connection lost, trying to reconnect");
}

// Runs on entering ShowLobbies, however the player got there. It sets no next state, as the switch
// has already been made, and it is harmless to repeat after go_back_to_lobby has despawned the
// same kind of entities.
void leave_game_server(engine::Commands commands, engine::ResMut<engine::net::QuicClient> quic, OwnUsers own_users,
                       GameElements game_elements) {
    close_all(quic.get_mut());
    reset_own_identity(commands, own_users);
    for (auto [entity] : game_elements) commands.entity(entity).despawn();
}

void GameServerPlugin::build(engine::App& app) const {
    using engine::in_state;
    using engine::system;
    app.init_resource<resources::RoundTripTime>();
    // The lobby client inserts the address at the hand-over; without one, a connection attempt
    // finds an empty host and falls back to the lobby instead of stopping the client.
    app.init_resource<lobby_link::ServerLocation>();
    app.add_plugins(engine::net::QuicPlugin{});
    app.add_message<ClientPackets>();
    // Tied to entering the state, so each new attempt needs a fresh switch to ConnectGameServer.
    app.add_systems(engine::OnEnter{GameState::ConnectGameServer}, start_connection);
    app.add_systems(engine::OnEnter{GameState::ShowLobbies}, leave_game_server);
    // The connection and login steps are bound to their states, but handle_disconnect and
    // handle_client_events have no such condition: a connection can be lost in any state.
    app.add_systems(engine::FixedUpdate, system(handle_connection).run_if(in_state(GameState::ConnectGameServer)),
                    system(login).run_if(in_state(GameState::LoginGameServer)), handle_disconnect,
                    handle_client_events);
    app.add_systems(engine::PostUpdate, handle_server_messages);
}

}  // namespace client::ecs::game::server_link
