// The game-server link over a fake QUIC transport with a manual clock: the connection and log-in
// roads, every fallback to the lobby, the data path and the tick synchronisation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "client/ecs/perf_indicator.hpp"
#include "engine/log/log.hpp"
#include "link_fixture.hpp"
#include "model/model.hpp"
#include "model/user.hpp"

namespace {

using namespace std::chrono_literals;
using client::game_state::GameState;
using client::testing::FakeQuic;
using client::testing::notifications;
using engine::net::ConnectionId;
using engine::net::IpAddress;
using engine::net::QuicConfig;
using engine::net::QuicEvent;
namespace link = client::ecs::game::server_link;
namespace lobby = client::ecs::game::lobby_link;
using packets::ClientPackets;
using packets::ServerPackets;
using u128 = unsigned __int128;

// Sets the wanted state and runs one frame, so on return the state has been entered and its entry
// systems have run. Resources that those systems read, such as the lobby context and the server
// location, must be inserted before this call.
void request(engine::App& app, GameState state) {
    app.world().resource<engine::NextState<GameState>>().set(state);
    app.update();
}

GameState state_of(engine::App& app) { return app.state<GameState>(); }

// Replaces the whole lobby context. Its lobby_id decides where a failed link lands: with an id the
// fallback is InLobby, without one it is ShowLobbies.
void in_lobby(engine::App& app, bool has_lobby) {
    lobby::LobbyContext context;
    if (has_lobby) context.lobby_id = *engine::config::Uuid::parse("3f0c4f9e-1d2b-4a9b-9d53-5f2a55f0f0aa");
    app.insert_resource(context);
}

// The default port suits tests that don't look at the port. The address test passes 6543 so that
// it can follow the number through the resolver to the transport.
void at(engine::App& app, std::string host, std::uint16_t port = 5000) {
    app.insert_resource(lobby::ServerLocation{std::move(host), port});
}

// The variant carries either outcome of a lookup: a list of addresses, which may be empty, or the
// error text. The lambda keeps its own copy of the answer because the resource outlives this call.
void resolver_answers(engine::App& app, std::variant<std::vector<IpAddress>, std::string> answer) {
    app.insert_resource(link::HostResolver{[answer](const std::string&, std::uint16_t) { return answer; }});
}

// The text must be a valid IPv4 or IPv6 literal, since the parse result is dereferenced without a
// check.
IpAddress ip(const char* text) { return *IpAddress::parse(text); }

// With id equal to receiver, as in player(7, 7), the packet is the one that tells the client its
// own id. Tests that only need an entry in the players cache use two different numbers, as in
// player(9, 7).
ServerPackets player(std::uint32_t id, std::uint32_t receiver, std::string name = "ann",
                     model::faction::Faction faction = model::faction::Faction::Team1) {
    ServerPackets::Player p;
    p.receiver_id = receiver;
    p.user_info = {id, std::move(name), faction};
    return {p};
}

// Connected and logged in: FactionSelection with the own user entity, own id 7.
struct Linked {
    // The transport must be declared before the app: the app's initialiser uses it, and members
    // are destroyed in reverse order, so the app goes first and the fake outlives it.
    FakeQuic quic;
    engine::App app = client::testing::link_app(quic, GameState::InLobby);
    // Stops in LoginGameServer with connection 1 established and no own id yet. Tests that need
    // the own user or FactionSelection deliver player(7, 7) themselves and run more frames.
    Linked() {
        in_lobby(app, true);
        at(app, "127.0.0.1");
        app.insert_resource(lobby::LoginCredentials{"ann", "secret"});
        app.insert_resource(lobby::SelectedLobby{client::ecs::lobby::GameServer{"127.0.0.1", 5000, "token-1"}});
        request(app, GameState::ConnectGameServer);
        quic.establish(1);
        // Two frames are needed: one reads the transport's event and asks for the next state, the
        // other lets that state take effect. The same pair of updates comes back in many tests
        // below.
        app.update();
        app.update();
        EXPECT_EQ(state_of(app), GameState::LoginGameServer);
    }
};

// --- address choice and opening ---------------------------------------------------------------

TEST(StartConnection, ChoosesTheAddressAndBuildsTheConfiguration) {
    // An absent answer marks a host that is already an address literal, for which the resolver
    // must not be called at all. A present answer is what the lookup returns for a name.
    struct Row {
        const char* host;
        std::optional<std::vector<IpAddress>> answer;  // resolver's answer for names
        const char* server;
        const char* bind;
    };
    const Row rows[] = {
        {"127.0.0.1", std::nullopt, "127.0.0.1", "0.0.0.0"},
        {"::1", std::nullopt, "::1", "::"},
        {"game.example", std::vector{ip("::1"), ip("10.0.0.2"), ip("10.0.0.3")}, "10.0.0.2", "0.0.0.0"},
        {"game.example", std::vector{ip("fe80::1"), ip("::1")}, "fe80::1", "::"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.host);
        FakeQuic quic;
        auto app = client::testing::link_app(quic, GameState::InLobby);
        in_lobby(app, true);
        at(app, row.host, 6543);
        bool resolver_called = false;
        auto answer = row.answer.value_or(std::vector<IpAddress>{});
        // Captures this iteration's locals by reference, which works because the frames that call
        // it run inside the same iteration. The checks inside show that host and port reach the
        // resolver unchanged.
        app.insert_resource(link::HostResolver{[&](const std::string& host, std::uint16_t port) {
            resolver_called = true;
            EXPECT_EQ(host, row.host);
            EXPECT_EQ(port, 6543);
            return std::variant<std::vector<IpAddress>, std::string>(answer);
        }});
        request(app, GameState::ConnectGameServer);
        EXPECT_EQ(resolver_called, row.answer.has_value());
        ASSERT_EQ(quic.opened.size(), 1U);
        const auto& c = quic.opened[0];
        EXPECT_EQ(c.server, ip(row.server));
        EXPECT_EQ(c.port, 6543);
        // The server name handed to the transport is the text of the chosen address, not the host
        // name the lobby gave: game.example is opened under 10.0.0.2.
        EXPECT_EQ(c.server_name, row.server);
        EXPECT_EQ(c.bind, ip(row.bind));
        // Local port 0 leaves the choice of a free port to the operating system.
        EXPECT_EQ(c.bind_port, 0);
        EXPECT_EQ(c.channels, (std::vector{engine::net::ChannelKind::Unreliable}));
        auto& client = app.world().resource<engine::net::QuicClient>();
        EXPECT_EQ(client.default_connection(), std::optional<ConnectionId>(1));
        EXPECT_TRUE(app.world().has_resource<link::ConnectionTimer>());
        EXPECT_EQ(state_of(app), GameState::ConnectGameServer);
    }
}

TEST(StartConnection, FailuresBeforeOpeningFallBackWithTheirTexts) {
    // The user's notification and the log line are separate channels, and each failure uses its
    // own mix of them, so both are compared in full, including the cases where one of them must
    // stay empty.
    struct Row {
        const char* name;
        std::variant<std::vector<IpAddress>, std::string> answer;
        std::optional<std::string> open_error;
        std::vector<std::string> notes;
        const char* log;  // nullptr: no warning at all
    };
    // A resolver error gives a notification with the host and a warning with the technical reason.
    // An empty answer gives the same notification but no warning. A failed open is only logged, so
    // its list of notes is empty.
    const Row rows[] = {
        {"resolver error", std::string("Name or service not known"), std::nullopt,
         {"error: Failed to resolve server host: nowhere.invalid"},
         "Failed to resolve nowhere.invalid: Name or service not known"},
        {"empty answer", std::vector<IpAddress>{}, std::nullopt,
         {"error: Failed to resolve server host: nowhere.invalid"}, nullptr},
        {"open error", std::vector{ip("127.0.0.1")}, std::string("socket: no buffers"), {},
         "Failed to open connection: socket: no buffers"},
    };
    for (const Row& row : rows) {
        for (bool has_lobby : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (has_lobby ? " in a lobby" : " without a lobby"));
            FakeQuic quic;
            quic.open_error = row.open_error;
            auto app = client::testing::link_app(quic, GameState::InLobby);
            in_lobby(app, has_lobby);
            at(app, "nowhere.invalid");
            resolver_answers(app, row.answer);
            // A pending state switch planted here would pull the player on to ShipSelection three
            // seconds later. The fallback has to remove it, which the last check of the loop
            // confirms.
            app.insert_resource(client::resources::SwitchGameStateTimer{engine::Timer::once(3s), GameState::ShipSelection});
            // Capturing must begin before the request, because these failures happen while
            // ConnectGameServer is being entered, in the frame that request runs.
            engine::log::Capture capture(engine::log::Level::warn);
            request(app, GameState::ConnectGameServer);
            // The entry into ConnectGameServer has already failed by now. This further frame lets
            // the fallback state take effect.
            app.update();
            EXPECT_EQ(state_of(app), has_lobby ? GameState::InLobby : GameState::ShowLobbies);
            EXPECT_EQ(notifications(app), row.notes);
            EXPECT_EQ(capture.texts(), row.log ? std::vector<std::string>{row.log} : std::vector<std::string>{});
            EXPECT_FALSE(app.world().has_resource<link::ConnectionTimer>());
            EXPECT_FALSE(app.world().has_resource<client::resources::SwitchGameStateTimer>());
        }
    }
}

TEST(StartConnection, ClosesEarlierConnectionsAndDropsTheirTimers) {
    Linked l;
    // One second is deliberately not the real timeout. When the duration later equals
    // connection_timeout, the new attempt must have replaced this timer instead of keeping it.
    l.app.insert_resource(link::ConnectionTimer{engine::Timer::once(1s)});
    // Back to the lobby (in the same fixed step the log-in is sent) and connect anew.
    l.quic.lose(1);
    l.app.update();
    request(l.app, GameState::ConnectGameServer);
    EXPECT_EQ(l.quic.closed, (std::vector<ConnectionId>{1}));
    EXPECT_FALSE(l.app.world().has_resource<link::LoginRequestTimer>());
    EXPECT_EQ(l.app.world().resource<link::ConnectionTimer>().timer.duration(), link::connection_timeout);
    // The fake numbers its connections from 1 upwards, so the second attempt is 2, and it has to
    // be the new default, or messages about it would be taken for those of a stranger.
    EXPECT_EQ(l.app.world().resource<engine::net::QuicClient>().default_connection(), std::optional<ConnectionId>(2));
}

// --- waiting for the connection -----------------------------------------------------------------

TEST(HandleConnection, EstablishedLeadsToTheLogIn) {
    FakeQuic quic;
    auto app = client::testing::link_app(quic, GameState::InLobby);
    in_lobby(app, true);
    at(app, "127.0.0.1");
    request(app, GameState::ConnectGameServer);
    quic.establish(1);
    // Opened after the request, so the capture holds only what is logged while the established
    // connection is handled.
    engine::log::Capture capture(engine::log::Level::info);
    app.update();
    app.update();
    EXPECT_EQ(state_of(app), GameState::LoginGameServer);
    EXPECT_TRUE(capture.contains("got connection"));
    EXPECT_FALSE(app.world().has_resource<link::ConnectionTimer>());
}

TEST(HandleConnection, MessagesForOtherConnectionsCloseThemSilently) {
    FakeQuic quic;
    auto app = client::testing::link_app(quic, GameState::InLobby);
    in_lobby(app, true);
    at(app, "127.0.0.1");
    request(app, GameState::ConnectGameServer);
    // Pushes the bare event for connection 1, which is still the default at this moment. It is
    // read only in the update below, after the default has moved on.
    quic.events.push_back({QuicEvent::Kind::Established, 1, {}});
    // A connection the client still holds but that is not the default one.
    auto& client = app.world().resource_mut<engine::net::QuicClient>();
    // Opens a second connection directly on the client, without the state machine, and makes it
    // the default. It gets id 2, so the waiting event for 1 now concerns a connection that nobody
    // waits for.
    auto second = std::get<ConnectionId>(client.open(QuicConfig::for_server(ip("127.0.0.1"), 1)));
    client.set_default_connection(second);
    app.update();
    app.update();
    // An event for another connection must neither advance the wait nor end it. The stray
    // connection is closed and the wait for the default one goes on without a word to the user.
    EXPECT_EQ(state_of(app), GameState::ConnectGameServer);
    EXPECT_EQ(quic.closed, (std::vector<ConnectionId>{1}));
    EXPECT_TRUE(notifications(app).empty());
}

TEST(HandleConnection, FailureOfTheDefaultConnectionFallsBack) {
    // The second round queues both events for the same frame, so the outcome rests on which kind
    // is handled first, not on which frame it arrives in.
    for (bool also_established : {false, true}) {
        SCOPED_TRACE(also_established);
        FakeQuic quic;
        auto app = client::testing::link_app(quic, GameState::InLobby);
        in_lobby(app, true);
        at(app, "127.0.0.1");
        request(app, GameState::ConnectGameServer);
        if (also_established) quic.establish(1);
        // The transport's reason appears only in the log. The user gets a general sentence, so the
        // two expected texts below differ.
        quic.fail(1, "certificate verification failed: The certificate is NOT trusted.");
        engine::log::Capture capture(engine::log::Level::warn);
        app.update();
        app.update();
        if (also_established) {
            // Established wins in the same step.
            EXPECT_EQ(state_of(app), GameState::LoginGameServer);
            continue;
        }
        EXPECT_EQ(state_of(app), GameState::InLobby);
        EXPECT_EQ(notifications(app), (std::vector<std::string>{"error: Connection to the game server failed"}));
        EXPECT_EQ(capture.texts(), (std::vector<std::string>{
                                       "Connection failed: certificate verification failed: The certificate is NOT "
                                       "trusted."}));
        EXPECT_EQ(quic.closed, (std::vector<ConnectionId>{1}));
        EXPECT_FALSE(app.world().has_resource<link::ConnectionTimer>());
    }
}

TEST(HandleConnection, ASilentServerTimesOutAfterFortySecondsOfFixedSteps) {
    FakeQuic quic;
    auto app = client::testing::link_app(quic, GameState::InLobby);
    in_lobby(app, false);
    at(app, "127.0.0.1");
    request(app, GameState::ConnectGameServer);
    // The two advances straddle the limit: at 39.9 s the wait must still run, and 0.2 s later, at
    // 40.1 s, it must be over. The margin of 0.1 s leaves room for whole fixed steps and for the
    // frame that changes the state.
    app.advance(39900ms);
    EXPECT_EQ(state_of(app), GameState::ConnectGameServer);
    EXPECT_TRUE(notifications(app).empty());
    engine::log::Capture capture(engine::log::Level::warn);
    app.advance(200ms);
    EXPECT_EQ(state_of(app), GameState::ShowLobbies);
    EXPECT_EQ(notifications(app), (std::vector<std::string>{"error: Connection timeout"}));
    EXPECT_TRUE(capture.contains("Connection timeout"));
    EXPECT_FALSE(app.world().has_resource<link::ConnectionTimer>());
}

TEST(HandleConnection, TheTransportsHandshakeTimeoutIsAConnectionTimeout) {
    FakeQuic quic;
    auto app = client::testing::link_app(quic, GameState::InLobby);
    in_lobby(app, true);
    at(app, "127.0.0.1");
    request(app, GameState::ConnectGameServer);
    // Thirty seconds lie below the guard's forty, so the state is unchanged and the time-out that
    // follows can only come from the transport.
    app.advance(30s);
    EXPECT_EQ(state_of(app), GameState::ConnectGameServer);
    engine::log::Capture capture(engine::log::Level::warn);
    quic.time_out(1);
    app.advance(100ms);
    EXPECT_EQ(state_of(app), GameState::InLobby);
    // Told as the guard would tell it, not as a refused connection; the ended attempt is let go.
    EXPECT_EQ(notifications(app), (std::vector<std::string>{"error: Connection timeout"}));
    EXPECT_EQ(capture.texts(), (std::vector<std::string>{"Connection timeout"}));
    EXPECT_EQ(quic.closed, (std::vector<ConnectionId>{1}));
    EXPECT_TRUE(quic.connected.empty());
    // The guard is gone with the attempt: no second notification later.
    app.advance(15s);
    // By now 30 + 0.1 + 15 = 45.1 s have passed since the attempt began, beyond the guard's 40 s.
    // A guard left running would have added a second notification.
    EXPECT_EQ(notifications(app).size(), 1U);
}

TEST(HandleConnection, ASilentServerHandedOverAgainAndAgainHasOneAttemptAtATime) {
    // The lobby hands the same silent server over after each fallback; whichever wait ends an
    // attempt (the transport's or the guard, which leaves its attempt open), the next attempt
    // starts only after it, closing what is left, and each ends with the time-out notification.
    for (bool transport_gives_up : {true, false}) {
        SCOPED_TRACE(transport_gives_up ? "the transport gives up at 30 s" : "the 40 s guard");
        FakeQuic quic;
        auto app = client::testing::link_app(quic, GameState::InLobby);
        in_lobby(app, true);
        at(app, "127.0.0.1");
        // The attempt number serves three purposes: it is the id the fake gives the connection,
        // the expected count of opened connections, and the expected count of notifications, as
        // each attempt ends with exactly one.
        for (ConnectionId attempt = 1; attempt <= 3; ++attempt) {
            request(app, GameState::ConnectGameServer);
            app.advance(100ms);
            ASSERT_EQ(quic.opened.size(), attempt);
            // After a guard time-out the old connection is still in the fake's map while the
            // player sits in the lobby. A count of one here shows that the new attempt closed it
            // on opening.
            EXPECT_EQ(quic.connected.size(), 1U) << "attempts live together at attempt " << attempt;
            if (transport_gives_up) {
                app.advance(30s);
                quic.time_out(attempt);
                app.advance(100ms);
            } else {
                // Together with the 0.1 s above this makes 40.2 s, just past the guard, while the
                // fake transport stays silent.
                app.advance(40100ms);
            }
            EXPECT_EQ(state_of(app), GameState::InLobby);
            EXPECT_EQ(notifications(app).size(), attempt);
            EXPECT_EQ(notifications(app).back(), "error: Connection timeout");
            EXPECT_FALSE(app.world().has_resource<link::ConnectionTimer>());
            // A long stay in the lobby brings no second notification for the same attempt.
            app.advance(60s);
            EXPECT_EQ(notifications(app).size(), attempt);
        }
    }
}

// --- the log-in -----------------------------------------------------------------------------------

TEST(Login, SendsOneLoginPerStayAndMovesOnWithTheOwnId) {
    Linked l;
    // Five seconds cover many fixed steps yet stay below the ten-second log-in limit, so a log-in
    // repeated on each step would show up as more than one packet.
    l.app.advance(5s);
    std::vector<ClientPackets> logins;
    // The connected link also sends pings in these frames, so the log-ins are picked out by kind
    // before they are counted.
    for (const auto& p : l.quic.sent_packets())
        if (std::holds_alternative<ClientPackets::Login>(p.value)) logins.push_back(p);
    ASSERT_EQ(logins.size(), 1U);
    const auto& login = std::get<ClientPackets::Login>(logins[0].value);
    EXPECT_EQ(login.username, "ann");
    EXPECT_EQ(login.game_token, "token-1");
    EXPECT_EQ(login.version, (packets::ClientVersion{0, 4, 0}));
    // The exact bytes: index 6, two texts with their lengths, three version bytes.
    std::vector<std::uint8_t> bytes;
    packets::client_packets::encode(logins[0], bytes);
    // The first text is 3 followed by "ann", the second 7 followed by "token-1", and the version
    // 0.4.0 closes the packet. The password from the credentials does not appear: the log-in is
    // carried by the user name and the game token.
    const std::vector<std::uint8_t> expected{6, 3, 'a', 'n', 'n', 7, 't', 'o', 'k', 'e', 'n', '-', '1', 0, 4, 0};
    EXPECT_EQ(bytes, expected);

    // The id and the receiver are both 7, which makes this the own user. Several frames follow
    // because the packet has to pass from the cache to OwnId before the state can move on.
    l.quic.deliver(1, player(7, 7));
    l.app.update();
    l.app.update();
    l.app.update();
    EXPECT_EQ(l.app.world().resource<client::resources::OwnId>().value, std::optional<std::uint32_t>(7));
    EXPECT_EQ(state_of(l.app), GameState::FactionSelection);
    EXPECT_FALSE(l.app.world().has_resource<link::LoginRequestTimer>());
}

TEST(Login, NoGameServerSendsTheEmptyToken) {
    FakeQuic quic;
    auto app = client::testing::link_app(quic, GameState::InLobby);
    in_lobby(app, true);
    at(app, "127.0.0.1");
    // A selection without a game server still has to produce a log-in, only with an empty token.
    // It must not hold the log-in back.
    app.insert_resource(lobby::SelectedLobby{});
    request(app, GameState::ConnectGameServer);
    quic.establish(1);
    app.advance(100ms);
    // Starts as false, so the test also fails when no log-in was sent at all.
    bool found = false;
    for (const auto& p : quic.sent_packets())
        if (const auto* login = std::get_if<ClientPackets::Login>(&p.value)) found = login->game_token.empty();
    EXPECT_TRUE(found);
}

TEST(Login, AKnownOwnIdSkipsTheLogIn) {
    FakeQuic quic;
    auto app = client::testing::link_app(quic, GameState::InLobby);
    // An own id that is already set means the log-in is done, so LoginGameServer is left at once.
    // This is why each road back to the lobby must clear OwnId: a stale id would make the next
    // connection skip its log-in.
    app.insert_resource(client::resources::OwnId{3});
    request(app, GameState::LoginGameServer);
    app.update();
    EXPECT_EQ(state_of(app), GameState::FactionSelection);
    EXPECT_TRUE(quic.sent.empty());
}

TEST(Login, TimesOutAfterTenSecondsAndAReconnectLogsInAgain) {
    Linked l;
    engine::log::Capture capture(engine::log::Level::warn);
    // The limit is ten seconds: 9.9 s keeps the state and another 0.2 s ends it.
    l.app.advance(9900ms);
    EXPECT_EQ(state_of(l.app), GameState::LoginGameServer);
    l.app.advance(200ms);
    EXPECT_EQ(state_of(l.app), GameState::InLobby);
    EXPECT_TRUE(capture.contains("Login timeout"));
    // Unlike a connection time-out, a log-in time-out is only logged and shows the user no
    // notification.
    EXPECT_TRUE(notifications(l.app).empty());
    EXPECT_EQ(l.quic.closed, (std::vector<ConnectionId>{1}));
    EXPECT_FALSE(l.app.world().has_resource<link::LoginRequestTimer>());

    request(l.app, GameState::ConnectGameServer);
    l.quic.establish(2);
    l.app.advance(100ms);
    std::size_t logins = 0;
    // The id is tested first, so only packets sent on the second connection are decoded. The first
    // connection's log-in is also in the list and must not be counted.
    for (const auto& [id, bytes] : l.quic.sent)
        if (id == 2 && std::holds_alternative<ClientPackets::Login>(packets::decode_client_packet(bytes)->value))
            ++logins;
    EXPECT_EQ(logins, 1U);
}

TEST(Reconnect, EveryFailureRoadEndsWhereTheNextAttemptLogsInAgain) {
    struct Road {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        // Each one gets the freshly linked fixture and must drive it until the fallback state has
        // been entered.
        void (*fail)(Linked&);
        GameState lands;
    };
    const Road roads[] = {
        {"connection failed before the log-in",
         [](Linked& l) {
             // The fixture already used connection 1, so this attempt opens connection 2, and that
             // is the one that has to fail.
             request(l.app, GameState::ConnectGameServer);  // a second attempt, then its failure
             l.quic.fail(2, "the handshake timed out");
             l.app.advance(100ms);
         },
         GameState::InLobby},
        {"connection timeout",
         [](Linked& l) {
             request(l.app, GameState::ConnectGameServer);
             l.app.advance(40100ms);
         },
         GameState::InLobby},
        {"log-in timeout", [](Linked& l) { l.app.advance(10100ms); }, GameState::InLobby},
        {"lost after the log-in",
         [](Linked& l) {
             l.quic.deliver(1, player(7, 7));
             l.app.advance(100ms);
             l.quic.lose(1);
             l.app.advance(100ms);
         },
         GameState::InLobby},
        {"version refused",
         [](Linked& l) {
             // The own user arrives before the refusal, so this road also checks that an identity
             // already delivered is forgotten. It lands in the lobby list although the player is
             // in a lobby.
             l.quic.deliver(1, player(7, 7));
             l.quic.deliver(1, ServerPackets{ServerPackets::ServerVersion{{1, 0, 0}}});
             l.app.advance(100ms);
         },
         GameState::ShowLobbies},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        Linked l;
        road.fail(l);
        ASSERT_EQ(state_of(l.app), road.lands);
        // A value left here would make the next LoginGameServer skip the log-in, which is what the
        // second half of the loop would then run into.
        EXPECT_FALSE(l.app.world().resource<client::resources::OwnId>().value);
        // The stale own-user packet of the old server is gone with the caches.
        EXPECT_TRUE(l.app.world().resource<client::resources::ServerState>().players.empty());

        request(l.app, GameState::ConnectGameServer);
        // The id depends on the road: those that made a second attempt have used up 2 and get 3,
        // the others get 2. Asking the client for its default keeps the check the same for each of
        // them.
        const ConnectionId next = *l.app.world().resource<engine::net::QuicClient>().default_connection();
        l.quic.establish(next);
        // No player packet comes from the new server, so the state must rest in LoginGameServer.
        // Moving on would mean that something of the old identity survived.
        l.app.advance(200ms);
        EXPECT_EQ(state_of(l.app), GameState::LoginGameServer);
        std::size_t logins = 0;
        for (const auto& [id, bytes] : l.quic.sent)
            if (id == next && std::holds_alternative<ClientPackets::Login>(packets::decode_client_packet(bytes)->value))
                ++logins;
        EXPECT_EQ(logins, 1U);
        // A fresh wait for this log-in, whatever the last attempt left behind.
        EXPECT_LT(l.app.world().resource<link::LoginRequestTimer>().timer.elapsed(), engine::Duration::from_secs(1));
    }
}

// --- losing the connection --------------------------------------------------------------------------

TEST(HandleDisconnect, ALostConnectionFallsBackFromEveryState) {
    // InLobby is included because the link can still be up there. With a lobby id the fallback is
    // then the state the app is already in, and the clean-up must happen even without a change of
    // state.
    const GameState states[] = {GameState::LoginGameServer, GameState::FactionSelection, GameState::AwaitJoin,
                                GameState::ShipSelection,   GameState::AwaitShip,         GameState::Game,
                                GameState::InLobby};
    for (GameState from : states) {
        for (bool has_lobby : {true, false}) {
            SCOPED_TRACE(fmt::format("{} {}", from, has_lobby));
            Linked l;
            // The fixture connected with a lobby set. Overwriting the context afterwards shows
            // that the fallback is chosen from the context as it stands when the connection is
            // lost.
            in_lobby(l.app, has_lobby);
            // Logged in (own user known) unless the loss comes while waiting for the log-in.
            if (from != GameState::LoginGameServer) l.quic.deliver(1, player(7, 7));
            l.app.advance(100ms);
            // Puts the app straight into the state under test, without playing through the steps
            // that lead there in a real game.
            l.app.world().resource<engine::NextState<GameState>>().set(from);
            l.app.update();
            ASSERT_EQ(state_of(l.app), from);
            auto& w = l.app.world();
            // Stands for whatever the game has put on the scene. A loss must remove it even from
            // states in which the game is not running.
            engine::Entity planet = w.spawn(client::ecs::game::GameElement{});
            w.insert_resource(client::resources::SwitchGameStateTimer{engine::Timer::once(3s), GameState::ShipSelection});
            // Only the entry matters here, not the kind of packet in it: the ships cache must be
            // empty after the loss.
            w.resource_mut<client::resources::ServerState>().ships.emplace(5, player(5, 7));

            engine::log::Capture capture(engine::log::Level::info);
            l.quic.lose(1);
            l.app.update();
            l.app.update();
            const GameState fallback = has_lobby ? GameState::InLobby : GameState::ShowLobbies;
            EXPECT_EQ(state_of(l.app), fallback);
            EXPECT_TRUE(capture.contains(fmt::format("lost connection in state {}", from)));
            // Only the newest notification is compared, so earlier ones from the forced state
            // changes don't disturb the test.
            EXPECT_EQ(notifications(l.app).back(), "error: Connection lost, trying to reconnect");
            EXPECT_FALSE(w.resource<client::resources::OwnId>().value);
            EXPECT_TRUE(client::testing::entities_with<client::components::OwnUserEntity>(w).empty());
            EXPECT_FALSE(w.alive(planet));
            EXPECT_FALSE(w.has_resource<client::resources::SwitchGameStateTimer>());
            EXPECT_TRUE(w.resource<client::resources::ServerState>().ships.empty());
        }
    }
}

TEST(LeaveGameServer, EnteringTheLobbyListClosesEverythingAndForgetsTheOwnUser) {
    Linked l;
    l.quic.deliver(1, player(7, 7));
    l.app.advance(100ms);
    ASSERT_EQ(state_of(l.app), GameState::FactionSelection);
    // Entering the lobby list is in itself what ends the link. No loss or error is simulated, so
    // the clean-up has to come from the state change.
    request(l.app, GameState::ShowLobbies);
    l.app.update();
    EXPECT_EQ(l.quic.closed, (std::vector<ConnectionId>{1}));
    EXPECT_FALSE(l.app.world().resource<client::resources::OwnId>().value);
    EXPECT_TRUE(client::testing::entities_with<client::components::OwnUserEntity>(l.app.world()).empty());
    EXPECT_TRUE(client::testing::entities_with<model::user::Username>(l.app.world()).empty());
}

TEST(ResetOwnIdentity, TouchesOnlyTheOneOwnUser) {
    // Exactly one own user is the regular case and gets marked for removal. With none there is
    // nothing to mark, and with two neither is touched. OwnId is cleared in all three cases.
    for (int own_users : {0, 1, 2}) {
        SCOPED_TRACE(own_users);
        auto app = engine::testing::headless_app();
        auto& w = app.world();
        w.insert_resource(client::resources::OwnId{4});
        std::vector<engine::Entity> owns;
        for (int i = 0; i < own_users; ++i) owns.push_back(w.spawn(client::components::OwnUserEntity{}));
        engine::Entity other = w.spawn(model::user::Username{"bob"});
        // A one-line system is needed because the function works on Commands and a query, which
        // exist only inside a running schedule. Its queued changes have been applied by the time
        // the update returns.
        app.add_systems(engine::Update, [](engine::Commands commands, link::OwnUsers own) {
            link::reset_own_identity(commands, own);
        });
        app.update();
        EXPECT_FALSE(w.resource<client::resources::OwnId>().value);
        // Removal is requested by adding RemainingLifetime, not by despawning on the spot, so the
        // test looks for that component instead of for a dead entity.
        for (engine::Entity e : owns) EXPECT_EQ(w.has<model::RemainingLifetime>(e), own_users == 1);
        EXPECT_FALSE(w.has<model::RemainingLifetime>(other));
    }
}

// --- the data path ------------------------------------------------------------------------------------

TEST(HandleClientEvents, PingsFirstThenTheQueuedPacketsOnlyWhileConnected) {
    Linked l;
    // Drops what the fixture's own frames sent, so the indices checked below start at the first
    // packet of this test.
    l.quic.sent.clear();
    // Not connected: nothing goes out.
    l.quic.connected[1] = false;
    // A packet written while the link is down is used up and not kept for later. Otherwise an old
    // shield command would reach the server after a reconnect.
    l.app.world().write_message(ClientPackets{ClientPackets::Shield{}});
    l.app.update();
    EXPECT_TRUE(l.quic.sent.empty());

    l.quic.connected[1] = true;
    l.app.world().write_message(ClientPackets{ClientPackets::Cloak{}});
    l.app.world().write_message(ClientPackets{ClientPackets::SetSpeed{2.5F}});
    l.app.update();
    auto sent = l.quic.sent_packets();
    ASSERT_GE(sent.size(), 3U);
    EXPECT_TRUE(std::holds_alternative<ClientPackets::Ping>(sent[0].value));
    // The ping carries the client's own real time of this frame. The pong returns such a value,
    // and the round-trip time is worked out from it, so it must be taken from the same clock.
    EXPECT_EQ(std::get<ClientPackets::Ping>(sent[0].value).value,
              l.app.world().resource<engine::RealTime>().elapsed_secs_f64());
    std::vector<std::size_t> kinds;
    for (const auto& p : sent) kinds.push_back(p.value.index());
    // The shield packet written while disconnected was never sent; the rest go in write order.
    const std::vector<std::size_t> expected{0, 19, 13};
    // The ping's index 0 comes first although it was not queued by the test. Then 19 for Cloak
    // stands before 13 for SetSpeed, which shows the order of writing and not an order by kind.
    EXPECT_EQ(kinds, expected);
}

TEST(HandleClientEvents, SendErrorsAreLoggedAndTheRestStillGoes) {
    Linked l;
    // With each send failing, the ping's failure must not keep the queued packet from being tried.
    // The two different warnings prove that both sends were attempted.
    l.quic.send_error = "the connection is not established";
    l.app.world().write_message(ClientPackets{ClientPackets::Cloak{}});
    engine::log::Capture capture(engine::log::Level::warn);
    l.app.update();
    EXPECT_TRUE(capture.contains("Failed to send ping packet to server the connection is not established"));
    EXPECT_TRUE(capture.contains("Failed to send client packet to server the connection is not established"));
}

TEST(HandleServerMessages, RoutesEachKindIntoItsCache) {
    Linked l;
    auto& w = l.app.world();
    ServerPackets::Planet planet;
    planet.id = 11;
    ServerPackets::OtherShip other;
    other.id = 21;
    ServerPackets::HiddenShip hidden;
    hidden.id = 21;  // the same ship: the later packet wins, whatever its kind
    ServerPackets::Phaser phaser;
    phaser.id = 31;
    ServerPackets::SpatialForceBeam beam;
    beam.id = 41;
    ServerPackets::Torpedo torpedo;
    torpedo.id = 51;
    // The order matters for the two ships with id 21: the hidden one is delivered last and must
    // replace the other in the cache. Messages and announcements have no id and go to a buffer and
    // to an event instead.
    for (const ServerPackets& p : {player(9, 7), ServerPackets{planet}, ServerPackets{other}, ServerPackets{hidden},
                                   ServerPackets{phaser}, ServerPackets{beam}, ServerPackets{torpedo},
                                   ServerPackets{ServerPackets::Message{"hello", model::faction::Faction::Team2}},
                                   ServerPackets{ServerPackets::Announcement{"Round two", 2.0F, 1.0F}}})
        l.quic.deliver(1, p);
    std::vector<client::ecs::announcement::Announce> announced;
    // Announcements are passed on as engine messages, so a reader in the last schedule of the
    // frame collects them in the same update that routes them.
    l.app.add_systems(engine::Last, [&](engine::MessageReader<client::ecs::announcement::Announce> r) {
        for (const auto& a : r.read()) announced.push_back(a);
    });
    // Keep the caches as routed: no handlers run here.
    l.app.update();
    // A reference into the world, not a copy: the checks further down see the caches change
    // through it as later frames run.
    const auto& s = w.resource<client::resources::ServerState>();
    EXPECT_EQ(s.players.count(9), 1U);
    EXPECT_EQ(s.planets.count(11), 1U);
    ASSERT_EQ(s.ships.count(21), 1U);
    EXPECT_TRUE(std::holds_alternative<ServerPackets::HiddenShip>(s.ships.at(21).value));
    EXPECT_EQ(s.phasers.count(31), 1U);
    EXPECT_EQ(s.spatial_force.count(41), 1U);
    EXPECT_EQ(s.torpedos.count(51), 1U);
    const auto& messages = w.resource<client::resources::MessageBuffer>().messages;
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0].text, "hello");
    EXPECT_EQ(messages[0].faction, model::faction::Faction::Team2);
    ASSERT_EQ(announced.size(), 1U);
    EXPECT_EQ(announced[0].text, "Round two");
    EXPECT_EQ(announced[0].hold_secs, 2.0F);

    // The next connected frame starts from empty caches.
    l.app.update();
    // Nothing was delivered for this frame, so empty caches show that they are cleared on each
    // connected frame and hold only what that frame brought. Handlers must use a packet in the
    // frame it arrives.
    EXPECT_TRUE(s.players.empty() && s.ships.empty() && s.planets.empty());
    // Without a connection the caches keep what they hold.
    l.quic.deliver(1, player(9, 7));
    l.app.update();
    l.quic.connected[1] = false;
    l.app.update();
    EXPECT_EQ(s.players.count(9), 1U);
}

TEST(HandleServerMessages, AVersionRefusalGoesToTheLobbyListAndReadingGoesOn) {
    Linked l;
    l.quic.deliver(1, ServerPackets{ServerPackets::ServerVersion{{0, 5, 1}}});
    l.quic.deliver(1, player(9, 7));
    engine::log::Capture capture(engine::log::Level::warn);
    l.app.update();
    // The player packet was queued behind the refusal and is in the cache after the same frame, so
    // the refusal did not stop the reading.
    EXPECT_EQ(l.app.world().resource<client::resources::ServerState>().players.count(9), 1U);
    EXPECT_TRUE(capture.contains("Server version 0.5.1 is incompatible with this client ClientVersion(0, 4, 0)"));
    l.app.update();
    EXPECT_EQ(state_of(l.app), GameState::ShowLobbies);
    // The notification names only the first two parts of the version, 0.5 from 0.5.1, while the
    // log above gives it in full.
    EXPECT_EQ(notifications(l.app).back(), "error: Client is outdated, the server needs version 0.5");
    EXPECT_EQ(l.quic.closed, (std::vector<ConnectionId>{1}));
}

TEST(HandleServerMessages, AMalformedPayloadEndsTheFramesReading) {
    Linked l;
    l.quic.deliver(1, player(9, 7));
    l.quic.deliver_raw(1, {13});  // no such variant
    l.quic.deliver(1, player(10, 7));
    engine::log::Capture capture(engine::log::Level::error);
    l.app.update();
    const auto& s = l.app.world().resource<client::resources::ServerState>();
    EXPECT_EQ(s.players.count(9), 1U);
    // The packet behind the bad payload is not read in this frame, though the one before it keeps
    // its effect.
    EXPECT_EQ(s.players.count(10), 0U);
    EXPECT_EQ(capture.lines().size(), 1U);
    // A burst of garbage never stops the link: the next frame reads what comes next.
    for (int i = 0; i < 50; ++i) l.quic.deliver_raw(1, {static_cast<std::uint8_t>(i), 0xFF, 0xFF});
    l.app.update();
    l.quic.deliver(1, player(12, 7));
    // Player 12 can be read in this frame only if the rest of the burst was dropped with its first
    // bad payload. Had the remaining payloads stayed queued, the next bad one would have ended
    // this frame's reading before 12.
    l.app.update();
    EXPECT_EQ(s.players.count(12), 1U);
    // Unreadable payloads cost packets but not the connection: the link stays in the state it was
    // in.
    EXPECT_EQ(state_of(l.app), GameState::LoginGameServer);
}

TEST(HandleServerMessages, PongsUpdateTheRoundTripTimeInOrder) {
    Linked l;
    auto& w = l.app.world();
    const double now_before = w.resource<engine::RealTime>().elapsed_secs_f64();
    // The update moves the real clock on by one frame before the messages are read, so the
    // expected times are reckoned from the clock as it will be then.
    const double frame = engine::testing::kFrame.as_secs_f64();
    const double now = now_before + frame;
    l.quic.deliver(1, ServerPackets{ServerPackets::Pong{now - 0.1}});
    l.quic.deliver(1, ServerPackets{ServerPackets::Pong{std::numeric_limits<double>::quiet_NaN()}});
    l.quic.deliver(1, ServerPackets{ServerPackets::Pong{now - 0.3}});
    l.app.update();
    const double first = (now + 0.0 - (now - 0.1)) * 0.5;
    // Each pong builds on the value left by the one before. The first gives (0 + 0.1) / 2 = 0.05
    // s, the NaN leaves that alone, and the third gives (0.05 + 0.3) / 2 = 0.175 s. Reading them
    // in another order would give another result.
    const double second = (now + first - (now - 0.3)) * 0.5;
    // Compared for exact equality, so the expected values are written with the same order of
    // additions and subtractions as the real calculation. Rearranging the terms could change the
    // last bits.
    EXPECT_EQ(w.resource<client::resources::RoundTripTime>().secs, second);
}

TEST(RoundTripAfterPong, IgnoresValuesThatAreNotFinite) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The regular case: (10.0 + 0.0 - 9.8) / 2, about 0.1 s. The rows after it differ in one input
    // each and must give no value, so the caller can keep its old time.
    EXPECT_EQ(link::round_trip_after_pong(10.0, 0.0, 9.8), std::optional<double>((10.0 + 0.0 - 9.8) * 0.5));
    EXPECT_EQ(link::round_trip_after_pong(10.0, 0.0, nan), std::nullopt);
    EXPECT_EQ(link::round_trip_after_pong(10.0, 0.0, inf), std::nullopt);
    EXPECT_EQ(link::round_trip_after_pong(10.0, 0.0, -inf), std::nullopt);
    // Both inputs are finite, but 10 + 1.7e308 + 1.7e308 is beyond the largest double and becomes
    // infinite. Checking only the pong's value would miss this, so the result has to be checked
    // too.
    EXPECT_EQ(link::round_trip_after_pong(10.0, 1.7e308, -1.7e308), std::nullopt);  // the sum overflows
}

TEST(RoundTripTime, ExistsFromStartUpAtZero) {
    FakeQuic quic;
    auto app = client::testing::link_app(quic, GameState::LoadingPass1);
    EXPECT_EQ(app.world().resource<client::resources::RoundTripTime>().secs, 0.0);
    EXPECT_EQ("RTT: " + client::ecs::perf_indicator::rtt_text(0.0), "RTT: 0.00ms");
}

// --- tick synchronisation ---------------------------------------------------------------------------

TEST(SynchroniseTicks, CorrectsTheStepOrResetsTheCounter) {
    // All 128 bits set, the largest tick count. It is used to show that distances and sums near
    // the end of the range neither wrap round nor lose digits.
    constexpr u128 max = ~u128{0};
    // The first four fields are the inputs, with rtt in seconds, and the last three are the
    // expected result. On a reset the assumed count is the server's own count and the step is
    // plainly one over the rate.
    struct Row {
        u128 local, server;
        std::uint8_t rate;
        double rtt;
        bool reset;
        u128 assumed;
        double step;
    };
    // 0.25 / 2 * 10 = 1.25 is cut to one tick, so the server is assumed at 1001 and the client
    // should be one tick ahead of it. At 1002 the step stays 0.1 s, below that it shrinks by a
    // twentieth to 0.095 s so the client catches up, and above that it grows to 0.105 s.
    const Row rows[] = {
        // rate 10, rtt 0.25: half a round trip is one tick, the server is assumed at 1001
        {1002, 1000, 10, 0.25, false, 1001, 0.1},
        {1001, 1000, 10, 0.25, false, 1001, 0.1 + -0.1 / 20},
        {1000, 1000, 10, 0.25, false, 1001, 0.1 + -0.1 / 20},
        {1003, 1000, 10, 0.25, false, 1001, 0.1 + 0.1 / 20},
        {1020, 1000, 10, 0.25, false, 1001, 0.1 + 0.1 / 20},  // 20 away: corrected
        {1021, 1000, 10, 0.25, true, 1000, 0.1},              // 21 away: reset
        {975, 1000, 10, 0.25, true, 1000, 0.1},               // behind by 25: reset too
        {0, max, 64, 0.0, true, max, 1.0 / 64},               // the distance is exact in 128 bits
        // half a round trip saturates: negative or NaN gives 0, huge gives the largest count
        {1001, 1000, 10, -4.0, false, 1000, 0.1},
        {1002, 1000, 10, std::numeric_limits<double>::quiet_NaN(), false, 1000, 0.1 + 0.1 / 20},
        {max, max - 5, 10, 1e300, false, max, 0.1 + -0.1 / 20},
        {max - 3, max - 5, 10, 1.0, false, max, 0.1 + -0.1 / 20},  // the sum saturates
    };
    for (const Row& row : rows) {
        // The conversion to double loses digits for the largest counts, which is harmless because
        // the text only labels a failing row.
        SCOPED_TRACE(fmt::format("local {} server {} rtt {}", static_cast<double>(row.local),
                                 static_cast<double>(row.server), row.rtt));
        const link::TickSync sync = link::synchronise_ticks(row.local, row.server, row.rate, row.rtt);
        EXPECT_EQ(sync.reset, row.reset);
        // Written as a plain comparison so that GoogleTest is not asked to print 128-bit values.
        EXPECT_TRUE(sync.assumed == row.assumed);
        EXPECT_EQ(sync.step_secs, row.step);
    }
}

TEST(HandleServerMessages, MetadataSetsTheStepAndResetsAFarCounter) {
    Linked l;
    auto& w = l.app.world();
    // The version equals the client's own 0.4.0, so these packets are not refused and the test
    // reaches the tick handling.
    auto metadata = [](std::uint8_t rate, u128 ticks) {
        ServerPackets::Metadata m;
        m.version = {0, 4, 0};
        m.tick_rate = rate;
        m.tick_count = ticks;
        m.universe_size = {100000, 100000};
        return ServerPackets{m};
    };
    // 5 against 5000 is far more than 20 ticks apart, so the counter is set to the server's value
    // and not nudged by a changed step. Rate 20 then gives a step of exactly 50 ms.
    w.resource_mut<shared::TickCounter>().value = 5;
    l.quic.deliver(1, metadata(20, 5000));
    engine::log::Capture capture(engine::log::Level::info);
    l.app.update();
    EXPECT_TRUE(capture.contains("Initialising local tick counter with server ticks: 5000"));
    EXPECT_EQ(w.resource<engine::FixedTime>().timestep(), engine::Duration::from_millis(50));
    // At least 5000 and not exactly, because fixed steps may run after the reset in the same frame
    // and count on from there.
    EXPECT_TRUE(w.resource<shared::TickCounter>().value >= 5000);
    ASSERT_TRUE(w.has_resource<client::resources::Metadata>());
    EXPECT_EQ(w.resource<client::resources::Metadata>().universe_size, (std::array<std::uint32_t, 2>{100000, 100000}));

    // A zero tick rate replaces the resource and leaves the step alone.
    ServerPackets zero = metadata(0, 0);
    std::get<ServerPackets::Metadata>(zero.value).universe_size = {10, 20};
    // One divided by a rate of zero gives no usable step, so the 50 ms from before must stay. The
    // new universe size shows that the rest of the packet is still taken over.
    l.quic.deliver(1, zero);
    l.app.update();
    l.app.update();
    EXPECT_EQ(w.resource<engine::FixedTime>().timestep(), engine::Duration::from_millis(50));
    EXPECT_EQ(w.resource<client::resources::Metadata>().universe_size, (std::array<std::uint32_t, 2>{10, 20}));
}

}  // namespace
