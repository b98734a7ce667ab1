/*
 * Checks how the lobby plugin turns states, elapsed time and HTTP answers into requests,
 * notifications and state changes. A typical test puts a harness in a state, moves the clock or
 * writes an answer, and reads what was recorded. PendingRequest is the shared state to watch: it
 * names the request in flight, and tests set it by hand because polling, merging of poll answers
 * and leaving a started lobby depend on it. The builder test needs no states and runs on a bare
 * app instead of the harness.
 */
#include <gtest/gtest.h>

#include "client/ecs/lobby/screens.hpp"
#include "engine/log/log.hpp"
#include "lobby_fixture.hpp"

using namespace client::testing;
using client::ecs::lobby::LobbyRequestTimer;
using client::ecs::lobby::PendingRequest;
using client::ecs::lobby::PendingRequestKind;
using client::resources::LobbyContext;
using client::resources::ServerLocation;
using client::resources::SelectedLobby;
using namespace std::chrono_literals;

namespace {

// Begins with a comma so that it can be passed to payload() as extra. The hand-over test follows
// host and port into ServerLocation and the token into SelectedLobby.
const std::string kServer = ",\"game_server\":{\"host\":\"127.0.0.1\",\"port\":4433,\"game_token\":\"gt\"}";

// An array with one lobby; extra is added as the last members of that object and so needs a
// leading comma.
std::string lobby_list(const std::string& extra = "") {
    return std::string("[{\"lobby_id\":\"") + kLobbyId + "\",\"name\":\"Alpha\",\"owner_id\":\"" + kOwnId +
           "\",\"players\":[],\"has_password\":false,\"is_active\":true" + extra + "}]";
}

TEST(LobbyListRefresh, RequestedOnEntryThenEveryFiveSecondsOncePerFrame) {
    LobbyHarness h;
    h.signed_in();
    h.go(GameState::ShowLobbies);
    ASSERT_EQ(h.sent_of(HttpKind::Lobbies).size(), 1U);
    const auto r = h.sent_of(HttpKind::Lobbies)[0];
    EXPECT_EQ(r.request.url, std::string(kBase) + "/game-client/v1/lobbies");
    EXPECT_EQ(r.request.method, engine::net::HttpMethod::Get);
    EXPECT_EQ(r.request.headers, (engine::net::HttpHeaders{{"Authorization", "Bearer tok-123"}}));
    EXPECT_EQ(r.request.body, "");
    EXPECT_EQ(h.pending(), PendingRequestKind::Lobbies);
    // 4.9 s after entry nothing is due yet; 0.2 s more makes 5.1 s and crosses the 5 s mark.
    h.app.advance(4900ms);
    EXPECT_EQ(h.sent_of(HttpKind::Lobbies).size(), 1U);
    h.app.advance(200ms);
    EXPECT_EQ(h.sent_of(HttpKind::Lobbies).size(), 2U);
    // One frame takes the clock from 5.1 s to 17.1 s, past the marks at 10 s and 15 s, yet adds
    // one request and not two.
    h.app.update(12s);
    EXPECT_EQ(h.sent_of(HttpKind::Lobbies).size(), 3U);
    // Leaving and coming back restarts the period.
    h.go(GameState::CreateLobby);
    // Entry sends the fourth request at once. A timer kept from the first entry would be due again
    // at 20 s, well within the 4.9 s that follow, so a count still at 4 shows that the period
    // began anew.
    h.go(GameState::ShowLobbies);
    EXPECT_EQ(h.sent_of(HttpKind::Lobbies).size(), 4U);
    h.app.advance(4900ms);
    EXPECT_EQ(h.sent_of(HttpKind::Lobbies).size(), 4U);
}

TEST(LobbyListRefresh, AnEqualAnswerLeavesTheListUnmarked) {
    LobbyHarness h;
    h.signed_in();
    h.go(GameState::ShowLobbies);
    h.answer(HttpKind::Lobbies, 200, lobby_list());
    ASSERT_EQ(h.world().resource<client::resources::Lobbies>().lobbies.size(), 1U);
    // Taken as a baseline because setup and the first answer mark the list as well; only the
    // difference matters below.
    const int after_first = h.changes().lobbies;
    // The handler has to compare before it writes: storing an equal list would still mark the
    // resource and make its readers run.
    h.answer(HttpKind::Lobbies, 200, lobby_list());
    h.app.update();
    EXPECT_EQ(h.changes().lobbies, after_first);
    // The same lobby with other settings counts as a different list, so the comparison must cover
    // nested fields and not just ids.
    h.answer(HttpKind::Lobbies, 200, lobby_list(",\"settings\":{\"teams\":4}"));
    EXPECT_EQ(h.changes().lobbies, after_first + 1);
    // A broken answer keeps the list and only logs.
    engine::log::Capture capture;
    // Valid JSON, but the object lacks the lobby's fields, so parsing fails on the struct and not
    // on the syntax.
    h.answer(HttpKind::Lobbies, 200, "[{}]");
    EXPECT_TRUE(capture.contains("Failed to parse lobbies response: struct Lobby"));
    EXPECT_EQ(h.world().resource<client::resources::Lobbies>().lobbies.size(), 1U);
    EXPECT_EQ(h.state(), GameState::ShowLobbies);
    // The pending kind set by the list request survives the broken answer.
    EXPECT_EQ(h.pending(), PendingRequestKind::Lobbies);
}

// Calls the builders inside one system and compares the messages with a table in call order, so a
// new call needs its row at the same position.
TEST(LobbyRequests, BuildersWriteTheServiceRequests) {
    using client::ecs::lobby::ServiceAccess;
    // The builders take the pending kind by reference, so here it can live beside the recorded
    // events instead of being a resource of its own.
    struct Sent {
        client::ecs::lobby::PendingRequest pending;
        std::vector<client::http::HttpRequestEvent> events;
    };
    auto app = engine::testing::headless_app();
    app.world().add_message<client::http::HttpRequestEvent>();
    app.insert_resource(Sent{});
    app.insert_resource(LobbyContext{});
    auto id = uuid(kLobbyId);
    app.add_systems(engine::Update, [id](client::ecs::lobby::Requests requests, engine::ResMut<Sent> out,
                                         engine::ResMut<LobbyContext> ctx, engine::Commands commands) {
        ServiceAccess a{"https://b", "T"};
        auto& p = out.get_mut().pending;
        using namespace client::ecs::lobby;
        // The quotes in the name check JSON escaping. A password of nullopt leaves the member out
        // of the body; it is not written as null.
        request_create(requests, a, p, commands, "My \"room\"", std::nullopt);
        request_create(requests, a, p, commands, "R", std::string("pw"));
        request_join(requests, a, p, commands, ctx.get_mut(), id, std::nullopt);
        request_join(requests, a, p, commands, ctx.get_mut(), id, std::string("pw"));
        request_leave(requests, a, p, commands, id, uuid(kOwnId));
        request_start(requests, a, p, commands, id);
        request_settings(requests, a, p, id, LobbySettings{});
        // Gets no PendingRequest, so it cannot mark anything as in flight; nobody waits for its
        // answer.
        request_leave_unobserved(requests, a, id, uuid(kOwnId));
        request_poll(requests, a, p, id);
    });
    app.add_systems(engine::Last, [](engine::MessageReader<client::http::HttpRequestEvent> r, engine::ResMut<Sent> out) {
        for (const auto& e : r.read()) out.get_mut().events.push_back(e);
    });
    // Exactly one frame: the Update system has no run condition, and a second frame would write
    // nine more requests.
    app.update();
    const auto& ev = app.world().resource<Sent>().events;
    ASSERT_EQ(ev.size(), 9U);
    using M = engine::net::HttpMethod;
    const std::string lobby = std::string("https://b/game-client/v1/lobbies/") + kLobbyId;
    struct Row {
        HttpKind kind;
        M method;
        // Settings, polls and the unobserved leave carry the lobby id as key. A 404 poll answer
        // has no body, so the key is what ties it to a lobby.
        std::string url, body, key;
    };
    const Row rows[] = {
        {HttpKind::CreateLobby, M::Post, "https://b/game-client/v1/lobbies", "{\"name\":\"My \\\"room\\\"\"}", ""},
        {HttpKind::CreateLobby, M::Post, "https://b/game-client/v1/lobbies", "{\"name\":\"R\",\"password\":\"pw\"}", ""},
        {HttpKind::JoinLobby, M::Post, lobby + "/players", "{}", ""},
        {HttpKind::JoinLobby, M::Post, lobby + "/players", "{\"password\":\"pw\"}", ""},
        {HttpKind::LeaveLobby, M::Delete, lobby + "/players/" + kOwnId, "", ""},
        {HttpKind::StartLobby, M::Post, lobby + "/start", "", ""},
        {HttpKind::UpdateSettings, M::Put, lobby + "/settings",
         "{\"mode\":\"playground\",\"teams\":2,\"min_players_per_team\":1,\"starbase_build_minutes\":30,"
         "\"rank_restricted\":false}",
         kLobbyId},
        {HttpKind::LeaveUnobserved, M::Delete, lobby + "/players/" + kOwnId, "", kLobbyId},
        {HttpKind::PollLobby, M::Get, lobby, "", kLobbyId},
    };
    for (std::size_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ev[i].kind, rows[i].kind);
        EXPECT_EQ(ev[i].request.method, rows[i].method);
        EXPECT_EQ(ev[i].request.url, rows[i].url);
        EXPECT_EQ(ev[i].request.body, rows[i].body);
        EXPECT_EQ(ev[i].key, rows[i].key);
        engine::net::HttpHeaders headers{{"Authorization", "Bearer T"}};
        // Content-Type goes with a body. A join without a password still sends "{}" and has the
        // header, while a start sends nothing and has only the authorization.
        if (!rows[i].body.empty()) headers.emplace_back("Content-Type", "application/json");
        EXPECT_EQ(ev[i].request.headers, headers);
    }
    // Each builder that takes the pending kind overwrites it, so the value left is that of the
    // last call, request_poll.
    EXPECT_EQ(app.world().resource<Sent>().pending.value, PendingRequestKind::PollLobby);
    // The timer is inserted through commands, so it can be looked up only after the frame has
    // applied them.
    EXPECT_TRUE(app.world().has_resource<LobbyRequestTimer>());
    // request_join stores the id when it sends, before any answer. The join answers tested below
    // have an empty body, so the context could not learn the id from them.
    EXPECT_EQ(app.world().resource<LobbyContext>().lobby_id, id);
}

TEST(Polling, EveryTwoSecondsAndPausedWhileAChangeIsInFlight) {
    LobbyHarness h;
    h.in_lobby();
    // With entry at 0 s, 1.9 s brings no poll, 2.1 s the first and 4.1 s the second.
    h.app.advance(1900ms);
    EXPECT_TRUE(h.sent_of(HttpKind::PollLobby).empty());
    h.app.advance(200ms);
    ASSERT_EQ(h.sent_of(HttpKind::PollLobby).size(), 1U);
    EXPECT_EQ(h.sent_of(HttpKind::PollLobby)[0].key, kLobbyId);
    // An unanswered poll does not hold back the next one.
    h.app.advance(2000ms);
    EXPECT_EQ(h.sent_of(HttpKind::PollLobby).size(), 2U);
    h.world().resource_mut<PendingRequest>().value = PendingRequestKind::UpdateSettings;
    // Several periods pass while the settings change is pending, and the polls that fall due are
    // dropped, not saved up.
    h.app.advance(10s);
    EXPECT_EQ(h.sent_of(HttpKind::PollLobby).size(), 2U);
    h.answer(HttpKind::UpdateSettings, 204, "", kLobbyId);
    EXPECT_EQ(h.pending(), PendingRequestKind::None);
    // 2.1 s is longer than one period and shorter than two, so exactly one poll must follow; a
    // burst of missed polls would give more than 3.
    h.app.advance(2100ms);
    EXPECT_EQ(h.sent_of(HttpKind::PollLobby).size(), 3U);
}

TEST(Polling, EnteringWithoutALobbyWarnsOnceAndNeverPolls) {
    LobbyHarness h;
    // Signs in but sets no lobby id, unlike in_lobby().
    h.signed_in();
    h.go(GameState::InLobby);
    // 5 s covers two poll marks, so a warning tied to the poll timer instead of the entry would
    // show up more than once.
    h.app.advance(5s);
    EXPECT_TRUE(h.sent_of(HttpKind::PollLobby).empty());
    ASSERT_EQ(h.notes().size(), 1U);
    EXPECT_EQ(h.notes()[0].text, "Entered lobby without a lobby id");
    EXPECT_TRUE(h.notes()[0].is_error);
    EXPECT_EQ(h.state(), GameState::InLobby);
}

TEST(PollAnswers, MergeRules) {
    struct Case {
        const char* name;
        PendingRequestKind pending;
        std::string body;
        // Expected of both the change mark and the value. They are checked apart because writing
        // an equal value would raise the mark alone.
        bool changed;
    };
    // A change still in flight wins over a poll. With UpdateSettings pending, teams 4 from the
    // answer is ignored, since it may predate the change and would undo it on screen; with only a
    // poll pending the same body is merged. A body that names another lobby is dropped even though
    // its key matches.
    const Case cases[] = {
        {"identical", PendingRequestKind::PollLobby, payload(), false},
        {"new player", PendingRequestKind::PollLobby,
         payload().substr(0, payload().size() - 2) + ",{\"user_id\":\"" + kOtherId + "\",\"username\":\"bo\"}]}",
         true},
        {"settings while a change is in flight", PendingRequestKind::UpdateSettings,
         payload(",\"settings\":{\"teams\":4}"), false},
        {"settings otherwise", PendingRequestKind::PollLobby, payload(",\"settings\":{\"teams\":4}"), true},
        {"not started while the start is in flight", PendingRequestKind::StartLobby,
         payload(",\"waiting_for_game_server\":false"), false},
        {"another lobby", PendingRequestKind::PollLobby, payload(",\"settings\":{\"teams\":4}", kOtherId), false},
        {"broken body", PendingRequestKind::PollLobby, "{", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LobbyHarness h;
        h.in_lobby();
        // in_lobby() sets just id, name and owner. Without this answer the player list would be
        // new, and the "identical" case would count as a change.
        h.answer(HttpKind::PollLobby, 200, payload(), kLobbyId);  // first answer fills the context
        // Gives the start case something to lose: an answer that reports no waiting server must
        // not reset a start just asked for.
        h.edit_context().started = c.pending == PendingRequestKind::StartLobby;
        h.world().resource_mut<PendingRequest>().value = c.pending;
        // Lets count_context see the edits above, so that the count read next can grow only
        // through the answer under test.
        h.app.update();
        const LobbyContext before = h.context();
        const int changes = h.changes().context;
        h.answer(HttpKind::PollLobby, 200, c.body, kLobbyId);
        h.app.update();
        EXPECT_EQ(h.changes().context != changes, c.changed);
        EXPECT_EQ(h.context() != before, c.changed);
        EXPECT_EQ(h.state(), GameState::InLobby);
        // A poll answer that keeps the lobby open does not clear the pending kind, so it cannot
        // end the wait for another request.
        EXPECT_EQ(h.pending(), c.pending);
    }
}

TEST(PollAnswers, ClosedLobbyLeavesOnlyForTheCurrentLobby) {
    LobbyHarness h;
    h.in_lobby();
    // An answer to a poll of a different lobby. It must be ignored, or leaving one lobby and
    // joining another could throw the player out of the new one.
    h.answer(HttpKind::PollLobby, 404, "", kOtherId);
    h.app.update();
    EXPECT_EQ(h.state(), GameState::InLobby);
    EXPECT_TRUE(h.notes().empty());
    h.world().resource_mut<PendingRequest>().value = PendingRequestKind::PollLobby;
    h.answer(HttpKind::PollLobby, 404, "", kLobbyId);
    h.app.update();
    EXPECT_EQ(h.state(), GameState::ShowLobbies);
    ASSERT_FALSE(h.notes().empty());
    EXPECT_EQ(h.notes()[0].text, "Lobby was closed");
    EXPECT_TRUE(h.notes()[0].is_error);
    // The id is cleared along with the state, so nothing later polls or leaves the closed lobby.
    EXPECT_EQ(h.context().lobby_id, std::nullopt);
}

TEST(LobbyAnswers, EachKindAndStatusReachesItsNotificationAndState) {
    struct Case {
        GameState from;
        HttpKind kind;
        std::uint16_t status;
        std::string body;
        GameState to;
        const char* notification;  // "" for none
        bool is_error;
    };
    const std::string created = std::string("{\"lobby_id\":\"") + kLobbyId + "\",\"name\":\"Alpha\",\"owner_id\":\"" +
                                kOwnId + "\",\"players\":[],\"has_password\":false,\"is_active\":true}";
    // Accepted statuses differ by kind. A create needs 201, and the same body with 200 is a
    // failure; a join takes 200 or 202. Failed creates, joins and leaves end in the list, while a
    // failed start or settings change keeps the player in the lobby.
    const Case cases[] = {
        {GameState::AwaitCreateLobby, HttpKind::CreateLobby, 201, created, GameState::InLobby, "Lobby created", false},
        {GameState::AwaitCreateLobby, HttpKind::CreateLobby, 201, "{}", GameState::ShowLobbies,
         "Failed to enter created lobby", true},
        {GameState::AwaitCreateLobby, HttpKind::CreateLobby, 200, created, GameState::ShowLobbies,
         "Failed to create lobby", true},
        {GameState::AwaitJoinLobby, HttpKind::JoinLobby, 200, "", GameState::InLobby, "Joined lobby", false},
        {GameState::AwaitJoinLobby, HttpKind::JoinLobby, 202, "", GameState::InLobby, "Joined lobby", false},
        {GameState::AwaitJoinLobby, HttpKind::JoinLobby, 403, "", GameState::ShowLobbies,
         "Failed to join lobby: wrong password or lobby full", true},
        {GameState::AwaitJoinLobby, HttpKind::JoinLobby, 404, "", GameState::ShowLobbies, "Failed to join lobby", true},
        {GameState::AwaitLeaveLobby, HttpKind::LeaveLobby, 204, "", GameState::ShowLobbies, "Left lobby", false},
        {GameState::AwaitLeaveLobby, HttpKind::LeaveLobby, 500, "", GameState::ShowLobbies, "Failed to leave lobby",
         true},
        {GameState::AwaitStartLobby, HttpKind::StartLobby, 202, "", GameState::InLobby, "", false},
        {GameState::AwaitStartLobby, HttpKind::StartLobby, 403, "", GameState::InLobby,
         "Only the lobby owner can start the game", true},
        {GameState::AwaitStartLobby, HttpKind::StartLobby, 500, "", GameState::InLobby, "Failed to start lobby", true},
        {GameState::InLobby, HttpKind::UpdateSettings, 204, "", GameState::InLobby, "", false},
        {GameState::InLobby, HttpKind::UpdateSettings, 403, "", GameState::InLobby,
         "Only the lobby owner can change the settings", true},
        {GameState::InLobby, HttpKind::UpdateSettings, 409, "", GameState::InLobby,
         "The settings cannot be changed after the start", true},
        {GameState::InLobby, HttpKind::UpdateSettings, 400, "", GameState::InLobby, "Failed to change the settings",
         true},
        {GameState::InLobby, HttpKind::LeaveUnobserved, 500, "", GameState::InLobby, "", false},
        // A late start answer does not pull the player back into the lobby.
        {GameState::ShowLobbies, HttpKind::StartLobby, 200, "", GameState::ShowLobbies, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(engine::variant_name(c.kind)) + " " + std::to_string(c.status));
        LobbyHarness h;
        h.in_lobby();
        h.go(c.from);
        h.world().insert_resource(LobbyRequestTimer{engine::Timer::once(30s)});
        // Set after go(), because entering the list writes its own pending kind. It is JoinLobby
        // in every row, so the clearing checked below does not depend on the pending kind matching
        // the answer.
        h.world().resource_mut<PendingRequest>().value = PendingRequestKind::JoinLobby;
        // Restored because entering ShowLobbies can reset the context.
        h.edit_context().lobby_id = uuid(kLobbyId);
        // Drops what the setup showed, so the exact count below covers the answer alone.
        h.notes().clear();
        h.answer(c.kind, c.status, c.body);
        h.app.update();
        EXPECT_EQ(h.state(), c.to);
        // Tests the first character, which is the terminator for "".
        if (*c.notification) {
            ASSERT_EQ(h.notes().size(), 1U);
            EXPECT_EQ(h.notes()[0].text, c.notification);
            EXPECT_EQ(h.notes()[0].is_error, c.is_error);
        } else {
            EXPECT_TRUE(h.notes().empty());
        }
        // The unobserved leave never was the pending request, so its answer is not expected to
        // clear one.
        if (c.kind != HttpKind::LeaveUnobserved) {
            // Entering the list sends its request at once.
            const bool entered_list = c.to == GameState::ShowLobbies && c.from != GameState::ShowLobbies;
            EXPECT_EQ(h.pending(), entered_list ? PendingRequestKind::Lobbies : PendingRequestKind::None);
        }
        if (c.kind == HttpKind::CreateLobby && c.to == GameState::InLobby) {
            EXPECT_EQ(h.context().lobby_id, uuid(kLobbyId));
        }
    }
}

TEST(LobbyAnswers, TransportErrorsGoBackToTheListExceptTheUnobservedLeave) {
    // Without an HTTP status the kind hardly matters: even a failed background poll gives up the
    // lobby.
    for (HttpKind kind : {HttpKind::PollLobby, HttpKind::JoinLobby, HttpKind::Lobbies}) {
        LobbyHarness h;
        h.in_lobby();
        h.fail(kind, "Operation timed out after 30000 milliseconds");
        h.app.update();
        EXPECT_EQ(h.state(), GameState::ShowLobbies);
        ASSERT_FALSE(h.notes().empty());
        EXPECT_EQ(h.notes()[0].text, "Connection error");
        EXPECT_EQ(h.pending(), PendingRequestKind::Lobbies);  // the list request of the new entry
    }
    LobbyHarness h;
    h.in_lobby();
    // The player did not wait for this request, so its failure must not disturb the lobby they are
    // in now.
    h.fail(HttpKind::LeaveUnobserved, "Connection refused");
    h.app.update();
    EXPECT_EQ(h.state(), GameState::InLobby);
    EXPECT_TRUE(h.notes().empty());
}

TEST(LobbyAnswers, NotHandledOutsideTheLobbyStates) {
    LobbyHarness h;
    h.signed_in();
    h.go(GameState::Settings);
    // In InLobby the same error shows "Connection error" and opens the list; here the answer
    // handling must not run at all.
    h.fail(HttpKind::PollLobby, "x");
    h.app.update();
    EXPECT_EQ(h.state(), GameState::Settings);
    EXPECT_TRUE(h.notes().empty());
}

TEST(AwaitingStates, TimeOutAfterThirtySecondsReturnsToTheList) {
    for (GameState s : {GameState::AwaitCreateLobby, GameState::AwaitJoinLobby, GameState::AwaitLeaveLobby,
                        GameState::AwaitStartLobby}) {
        SCOPED_TRACE(engine::variant_name(s));
        engine::log::Capture capture;
        LobbyHarness h;
        h.in_lobby();
        // go() enters the awaiting state without a request builder, so the timer that a builder
        // would start is inserted by hand.
        h.world().insert_resource(LobbyRequestTimer{engine::Timer::once(30s)});
        h.world().resource_mut<PendingRequest>().value = PendingRequestKind::StartLobby;
        h.go(s);
        // 29 s is short of the limit; 1.5 s more makes 30.5 s.
        h.app.advance(29s);
        EXPECT_EQ(h.state(), s);
        h.app.advance(1500ms);
        EXPECT_EQ(h.state(), GameState::ShowLobbies);
        ASSERT_FALSE(h.notes().empty());
        EXPECT_EQ(h.notes().back().text, "Request timed out");
        EXPECT_TRUE(capture.contains("Lobby request timeout"));
        // Timer and context both go, so neither a second timeout nor the old lobby id can reach
        // the next request.
        EXPECT_FALSE(h.world().has_resource<LobbyRequestTimer>());
        EXPECT_EQ(h.context(), LobbyContext{});
    }
}

TEST(HandOver, AnAssignedServerGoesToTheLinkAndTheLobbyIsLeftOnReturn) {
    LobbyHarness h;
    h.in_lobby();
    h.world().resource_mut<PendingRequest>().value = PendingRequestKind::PollLobby;
    // The answer has a server and also says it is still waiting; the assigned server decides.
    h.answer(HttpKind::PollLobby, 200, payload(kServer + ",\"waiting_for_game_server\":true"), kLobbyId);
    h.app.update();
    EXPECT_EQ(h.state(), GameState::ConnectGameServer);
    const auto& selected = h.world().resource<SelectedLobby>().game_server;
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->game_token, "gt");
    EXPECT_EQ(h.world().resource<ServerLocation>(), (ServerLocation{"127.0.0.1", 4433}));
    // The server is moved out of the context, but the lobby id stays, since falling back to the
    // lobby and leaving it later both need it.
    EXPECT_FALSE(h.context().game_server);
    EXPECT_EQ(h.context().lobby_id, uuid(kLobbyId));
    // Cleared on hand-over, because a pending request would hold back the leave on return to the
    // list.
    EXPECT_EQ(h.pending(), PendingRequestKind::None);
    ASSERT_FALSE(h.notes().empty());
    EXPECT_EQ(h.notes().back().text, "Game server ready, connecting...");
    EXPECT_FALSE(h.notes().back().is_error);
    // Falling back to the lobby resumes polling.
    h.go(GameState::InLobby);
    h.app.advance(2100ms);
    // Counts one although an answer came earlier: that answer was written by the test without a
    // request.
    EXPECT_EQ(h.sent_of(HttpKind::PollLobby).size(), 1U);
    // Going back to the list from the game-server states leaves the started lobby, before the list.
    h.go(GameState::FactionSelection);
    h.sent().clear();
    // Two requests in one frame, and their order matters: a list fetched before the leave could
    // still show the player in the old lobby.
    h.go(GameState::ShowLobbies);
    ASSERT_EQ(h.sent().size(), 2U);
    EXPECT_EQ(h.sent()[0].kind, HttpKind::LeaveUnobserved);
    EXPECT_EQ(h.sent()[0].request.url,
              std::string(kBase) + "/game-client/v1/lobbies/" + kLobbyId + "/players/" + kOwnId);
    EXPECT_EQ(h.sent()[1].kind, HttpKind::Lobbies);
    // The reset is what makes the leave happen once: a second entry finds no lobby to leave.
    EXPECT_EQ(h.context(), LobbyContext{});
    // Once only.
    h.go(GameState::CreateLobby);
    h.go(GameState::ShowLobbies);
    EXPECT_EQ(h.sent_of(HttpKind::LeaveUnobserved).size(), 1U);
}

TEST(HandOver, ListEntryLeavesAStartedLobbyOnlyWithNoRequestInFlight) {
    for (PendingRequestKind p : {PendingRequestKind::None, PendingRequestKind::PollLobby}) {
        LobbyHarness h;
        h.in_lobby();
        h.go(GameState::AwaitLeaveLobby);
        // An assigned server marks the lobby as started. It is set after go(), together with the
        // pending kind, so that only the entry into the list sees them.
        h.edit_context().game_server = client::ecs::lobby::GameServer{"h", 1, "t"};
        h.world().resource_mut<PendingRequest>().value = p;
        h.sent().clear();
        h.go(GameState::ShowLobbies);
        // With None pending the leave is sent; with PollLobby it is not, although the context is
        // the same.
        EXPECT_EQ(h.sent_of(HttpKind::LeaveUnobserved).size(), p == PendingRequestKind::None ? 1U : 0U);
    }
}

}  // namespace
