#pragma once
// The game-server link: the QUIC connection to the assigned server, the log-in, the lobby
// fallback on every failure, and the data path (pings, queued client packets, received server
// packets sorted into `ServerState`, tick synchronisation).
//
//   app.add_plugins(GameServerPlugin{});   // RoundTripTime, QuicPlugin, ClientPackets, the systems
// ConnectGameServer: start_connection opens the connection and starts the 40 s ConnectionTimer;
// handle_connection waits for it -> LoginGameServer: login sends Login once and waits 10 s for
// OwnId -> FactionSelection. A failure anywhere goes back to InLobby (a current lobby) or
// ShowLobbies; entering ShowLobbies closes every connection and forgets the own identity.

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "client/components.hpp"
#include "client/ecs/announcement.hpp"
#include "client/ecs/game/lobby_link.hpp"
#include "client/ecs/game/mod.hpp"
#include "client/ecs/notification.hpp"
#include "client/ecs/perf_indicator.hpp"
#include "client/game_state.hpp"
#include "client/resources.hpp"
#include "engine/app/app.hpp"
#include "engine/net/quic/quic.hpp"
#include "packets/client_packets.hpp"
#include "packets/server_packets.hpp"
#include "shared/tick_counter.hpp"

namespace client::ecs::game::server_link {

using game_state::GameState;
using lobby_link::LobbyContext;
using packets::ClientPackets;
using packets::ServerPackets;

inline constexpr engine::Duration connection_timeout{40, 0};
inline constexpr engine::Duration login_timeout{10, 0};

// The wait for the connection, from the opened attempt until it is established or given up.
struct ConnectionTimer {
    engine::Timer timer;
};
// The wait for the own id, from the sent log-in until the id is known or given up.
struct LoginRequestTimer {
    engine::Timer timer;
};

// The host resolver start_connection uses for names that are not IP literals; the operating
// system's unless a test puts another one in place.
struct HostResolver {
    std::function<std::variant<std::vector<engine::net::IpAddress>, std::string>(const std::string& host,
                                                                                  std::uint16_t port)>
        resolve;
};

using OwnUsers = engine::Query<engine::Entity, engine::With<components::OwnUserEntity>>;
using GameElements = engine::Query<engine::Entity, engine::With<GameElement>>;

// InLobby while the lobby context names a current lobby, else ShowLobbies.
GameState lobby_fallback(const LobbyContext& context);

// Clears OwnId and the six server caches; gives the own user entity (when there is exactly one)
// a zero lifetime, so that it goes at the end of the frame.
void reset_own_identity(engine::Commands& commands, OwnUsers& own_users);

void start_connection(engine::Commands commands, engine::ResMut<engine::net::QuicClient> quic,
                      engine::NextState<GameState> next, engine::Res<lobby_link::ServerLocation> location,
                      engine::Res<LobbyContext> lobby, engine::MessageWriter<resources::NotificationMessage> notify,
                      engine::OptRes<HostResolver> resolver, GameElements game_elements);

void handle_connection(engine::Commands commands, engine::ResMut<engine::net::QuicClient> quic,
                       engine::MessageReader<engine::net::ConnectionEstablished> established,
                       engine::MessageReader<engine::net::ConnectionFailed> failed,
                       engine::OptResMut<ConnectionTimer> timer, engine::Res<engine::Time> time,
                       engine::Res<LobbyContext> lobby, engine::NextState<GameState> next,
                       engine::MessageWriter<resources::NotificationMessage> notify, GameElements game_elements);

void login(engine::Commands commands, engine::MessageWriter<ClientPackets> packets, engine::NextState<GameState> next,
           engine::Res<LobbyContext> lobby, engine::Res<engine::Time> time,
           engine::Res<lobby_link::LoginCredentials> credentials, engine::ResMut<engine::net::QuicClient> quic,
           engine::Res<lobby_link::SelectedLobby> selected, engine::OptResMut<LoginRequestTimer> timer,
           engine::Res<resources::OwnId> own_id, OwnUsers own_users, GameElements game_elements);

void handle_disconnect(engine::Commands commands, engine::MessageReader<engine::net::ConnectionLost> lost,
                       engine::State<GameState> state, engine::Res<LobbyContext> lobby,
                       engine::NextState<GameState> next, engine::MessageWriter<resources::NotificationMessage> notify,
                       OwnUsers own_users, GameElements game_elements);

void leave_game_server(engine::Commands commands, engine::ResMut<engine::net::QuicClient> quic, OwnUsers own_users,
                       GameElements game_elements);

// Tick synchronisation for one Metadata packet with a non-zero tick rate.
struct TickSync {
    bool reset = false;             // the local counter is more than 20 ticks away: set it to the server's
    unsigned __int128 assumed = 0;  // the server's count now, allowing for half a round trip
    double correction = 0.0;        // added to the period
    double step_secs = 0.0;         // the new fixed step length
};
inline constexpr unsigned __int128 tick_reset_distance = 20;
TickSync synchronise_ticks(unsigned __int128 local, unsigned __int128 server, std::uint8_t tick_rate,
                           double round_trip_secs);
// The smoothed round-trip time after a pong, or nothing when the echo or the result is not finite.
std::optional<double> round_trip_after_pong(double now_secs, double previous_secs, double echo_secs);

void handle_client_events(engine::MessageReader<ClientPackets> packets, engine::ResMut<engine::net::QuicClient> quic,
                          engine::Res<engine::RealTime> real_time);

void handle_server_messages(engine::Commands commands, engine::ResMut<engine::net::QuicClient> quic,
                            engine::Res<engine::RealTime> real_time, engine::ResMut<resources::ServerState> state,
                            engine::ResMut<resources::RoundTripTime> rtt, engine::ResMut<engine::FixedTime> fixed,
                            engine::ResMut<shared::TickCounter> ticks, engine::ResMut<resources::MessageBuffer> buffer,
                            engine::MessageWriter<announcement::Announce> announce,
                            engine::MessageWriter<resources::NotificationMessage> notify,
                            engine::NextState<GameState> next);

struct GameServerPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game::server_link
