/*
 * Checks how JSON text becomes lobby records and how settings and credentials are written back.
 * The readers return a result holding either a record or an error text, so the tests look at ok()
 * first and then at record() or error(). Most lobby bodies come from one helper that builds a
 * valid object and lets a case append members or leave out the players. Rejections are matched by
 * a fragment of the error, mostly the name of the record that refused the input, so the rest of
 * the message may change freely.
 */
#include <gtest/gtest.h>

#include "client/ecs/lobby/records.hpp"

using namespace client::ecs::lobby;

namespace {

// Kept in lower case with hyphens because to_string() results are compared with it directly.
const char* kId = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
const char* kOwner = "11111111-2222-3333-4444-555555555555";

// Builds a body that read_lobby accepts. The extra text is spliced in raw before the closing
// brace, so it must bring its own leading comma, and it may repeat a member to make a duplicate.
// Without players the body is one that read_lobby refuses.
std::string lobby_json(const std::string& extra = "", bool with_players = true) {
    std::string s = std::string("{\"lobby_id\":\"") + kId + "\",\"name\":\"Alpha\",\"owner_id\":\"" + kOwner + "\"";
    if (with_players) s += std::string(",\"players\":[{\"user_id\":\"") + kOwner + "\",\"username\":\"ann\"}]";
    s += ",\"has_password\":false,\"is_active\":true" + extra + "}";
    return s;
}

TEST(LobbySettingsRecord, EmptyObjectIsTheDefaultAndWritesBackInDeclarationOrder) {
    auto s = read_lobby_settings("{}");
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(s.record(), LobbySettings{});
    // The exact text is compared, so member order, the absence of spaces and the writing of
    // default values are all part of the contract.
    EXPECT_EQ(write_settings(s.record()),
              "{\"mode\":\"playground\",\"teams\":2,\"min_players_per_team\":1,\"starbase_build_minutes\":30,"
              "\"rank_restricted\":false}");
    // 65535 is the largest 16-bit value and must survive the round trip; 65536 is among the
    // rejected bodies of the next test.
    LobbySettings t{LobbyMode::Tournament, 4, 3, 65535, true};
    EXPECT_EQ(write_settings(t), "{\"mode\":\"tournament\",\"teams\":4,\"min_players_per_team\":3,"
                                 "\"starbase_build_minutes\":65535,\"rank_restricted\":true}");
    auto back = read_lobby_settings(write_settings(t));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.record(), t);
}

TEST(LobbySettingsRecord, RejectsWrongValues) {
    // The mode is case-sensitive, teams must fit 0 to 255, and 2.0 is refused although it is a
    // whole number. Null does not count as absent, and a repeated member fails even when both
    // values agree.
    for (const char* body : {"{\"mode\":\"Playground\"}", "{\"mode\":1}", "{\"teams\":256}", "{\"teams\":-1}",
                             "{\"teams\":2.0}", "{\"starbase_build_minutes\":65536}", "{\"rank_restricted\":0}",
                             "{\"teams\":null}", "{\"teams\":2,\"teams\":2}", "null", "[]"}) {
        auto s = read_lobby_settings(body);
        ASSERT_FALSE(s.ok()) << body;
        EXPECT_NE(s.error().find("struct LobbySettings"), std::string::npos) << s.error();
    }
}

TEST(LobbyRecord, AcceptedBodies) {
    struct Case {
        std::string body;
        bool has_server;
        LobbySettings settings;
    };
    // An absent and a null game server both read as no server, and unknown members are skipped
    // with whatever they nest. A partial settings object keeps the defaults for the rest: mode and
    // teams are given, so 1 player, 30 minutes and false remain. White space after the object is
    // allowed.
    const Case cases[] = {
        {lobby_json(), false, {}},
        {lobby_json(",\"game_server\":null,\"unknown\":{\"x\":[1,2,{}]}"), false, {}},
        {lobby_json(",\"game_server\":{\"host\":\"127.0.0.1\",\"port\":4433,\"game_token\":\"t\"}"), true, {}},
        {lobby_json(",\"settings\":{\"mode\":\"tournament\",\"teams\":4}"), false,
         {LobbyMode::Tournament, 4, 1, 30, false}},
        {lobby_json(",\"waiting_for_game_server\":true") + " \n\t", false, {}},
    };
    for (const Case& c : cases) {
        auto l = read_lobby(c.body);
        ASSERT_TRUE(l.ok()) << c.body << " -> " << l.error();
        EXPECT_EQ(l.record().lobby_id.to_string(), kId);
        EXPECT_EQ(l.record().game_server.has_value(), c.has_server);
        EXPECT_EQ(l.record().settings, c.settings);
        ASSERT_EQ(l.record().players.size(), 1U);
        EXPECT_EQ(l.record().players[0].username, "ann");
    }
}

// An error inside a nested object must name that object's record, not just the lobby around it.
TEST(LobbyRecord, RejectedBodiesNameTheRecord) {
    struct Case {
        std::string body;
        const char* record;
    };
    // Unlike the game server, settings and waiting_for_game_server may be left out but not null.
    // Port 70000 is above the 16-bit limit of 65535. Text after the object is refused, be it a
    // letter or a second valid lobby. The malformed id is matched by the UUID message instead of a
    // record name.
    const Case cases[] = {
        {lobby_json("", false), "struct Lobby"},
        {lobby_json(",\"settings\":null"), "struct LobbySettings"},
        {lobby_json(",\"waiting_for_game_server\":null"), "struct Lobby"},
        {lobby_json(",\"name\":\"again\""), "struct Lobby"},
        {lobby_json(",\"game_server\":{\"host\":\"h\",\"port\":70000,\"game_token\":\"t\"}"), "struct GameServer"},
        {lobby_json(",\"game_server\":{\"host\":\"h\",\"port\":1}"), "struct GameServer"},
        {lobby_json(",\"settings\":{\"mode\":\"playground\",\"mode\":\"playground\"}"), "struct LobbySettings"},
        {lobby_json() + "x", "struct Lobby"},
        {lobby_json() + lobby_json(), "struct Lobby"},
        {std::string("{\"lobby_id\":\"nope\",\"name\":\"A\",\"owner_id\":\"") + kOwner +
             "\",\"players\":[],\"has_password\":false,\"is_active\":true}",
         "a formatted UUID string"},
        {std::string("{\"lobby_id\":\"") + kId + "\",\"name\":\"A\",\"owner_id\":\"" + kOwner +
             "\",\"players\":[{\"user_id\":\"" + kOwner + "\"}],\"has_password\":false,\"is_active\":true}",
         "struct LobbyPlayer"},
        {std::string("{\"lobby_id\":\"") + kId + "\",\"name\":\"A\",\"owner_id\":\"" + kOwner +
             "\",\"players\":[],\"is_active\":true}",
         "struct Lobby"},
        {"{\"name\":\"\xff\"}", "struct Lobby"},
    };
    for (const Case& c : cases) {
        auto l = read_lobby(c.body);
        ASSERT_FALSE(l.ok()) << c.body;
        EXPECT_NE(l.error().find(c.record), std::string::npos) << c.body << " -> " << l.error();
    }
}

// Two entries with the same lobby id are accepted, since entries are not checked against one
// another, and an empty array is a valid list. A bare lobby object is not taken as a list of one.
TEST(LobbyList, OneInvalidEntryRejectsTheWholeList) {
    auto ok = read_lobby_list(std::string("[") + lobby_json() + "," + lobby_json() + "]");
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(ok.record().size(), 2U);
    EXPECT_TRUE(read_lobby_list("[]").ok());
    EXPECT_FALSE(read_lobby_list(std::string("[") + lobby_json() + "," + lobby_json("", false) + "]").ok());
    EXPECT_FALSE(read_lobby_list(lobby_json()).ok());
}

TEST(LobbyList, EqualityIsPositionalAndUuidFormsCompareByValue) {
    auto a = read_lobby(lobby_json()).record();
    const std::string plain = lobby_json();
    const auto at = plain.find(kId);
    // Swaps the 36 characters of the plain id for the braced upper-case form of the same value,
    // leaving the rest of the body as it was.
    const std::string upper = plain.substr(0, at) + "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}" + plain.substr(at + 36);
    auto b = read_lobby(upper).record();
    EXPECT_EQ(a, b);
    auto null_server = read_lobby(lobby_json(",\"game_server\":null")).record();
    EXPECT_EQ(a, null_server);
    Lobby c = a;
    c.lobby_id = *Uuid::parse(kOwner);
    // The same two lobbies in another order make a different list. The outer parentheses keep the
    // macro from splitting its arguments at the commas inside the braces.
    EXPECT_NE((std::vector<Lobby>{a, c}), (std::vector<Lobby>{c, a}));
    Lobby d = a;
    d.is_active = false;
    EXPECT_NE(a, d);
}

// The payload needs fewer members than a lobby: players may be missing, but owner_id may not. The
// has_password text would be the wrong type for a lobby, yet passes here because the member is
// skipped. The urn:uuid: prefix is accepted and is gone again in to_string().
TEST(LobbyPayloadRecord, PlayersDefaultToEmptyAndLobbyOnlyMembersAreSkipped) {
    std::string body = std::string("{\"lobby_id\":\"urn:uuid:") + kId + "\",\"name\":\"A\",\"owner_id\":\"" + kOwner +
                       "\",\"has_password\":\"whatever\"}";
    auto p = read_lobby_payload(body);
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_TRUE(p.record().players.empty());
    EXPECT_EQ(p.record().lobby_id.to_string(), kId);
    EXPECT_FALSE(read_lobby_payload(std::string("{\"lobby_id\":\"") + kId + "\",\"name\":\"A\"}").ok());
    EXPECT_NE(read_lobby_payload("{}").error().find("struct LobbyPayload"), std::string::npos);
}

TEST(JsonTokenRecord, AcceptedAndRejected) {
    struct Case {
        std::string body;
        bool ok;
    };
    // Unknown members and trailing white space pass. A missing user_id, trailing text, a repeated
    // token, a numeric token and a shortened id fail.
    const Case cases[] = {
        {std::string("{\"token\":\"abc\",\"user_id\":\"") + kId + "\"}", true},
        {std::string("{\"token\":\"abc\",\"user_id\":\"") + kId + "\",\"expires\":3600}", true},
        {std::string("{\"token\":\"abc\",\"user_id\":\"") + kId + "\"}  \r\n", true},
        {"{\"token\":\"abc\"}", false},
        {std::string("{\"token\":\"abc\",\"user_id\":\"") + kId + "\"} x", false},
        {std::string("{\"token\":\"a\",\"token\":\"b\",\"user_id\":\"") + kId + "\"}", false},
        {std::string("{\"token\":1,\"user_id\":\"") + kId + "\"}", false},
        {"{\"token\":\"abc\",\"user_id\":\"0f1e2d3c\"}", false},
    };
    for (const Case& c : cases) {
        auto t = read_json_token(c.body);
        EXPECT_EQ(t.ok(), c.ok) << c.body;
        // The record name is expected for each refused body, including the one whose fault lies in
        // the id.
        if (!t.ok()) {
            EXPECT_NE(t.error().find("struct JsonToken"), std::string::npos) << t.error();
        }
    }
}

TEST(Credentials, WrittenCompactWithStandardEscapes) {
    EXPECT_EQ(write_credentials("ann", ""), "{\"username\":\"ann\",\"password\":\"\"}");
    // The password here is four characters: p, a backslash, w and a line feed. The backslash and
    // the line feed each become a two-character escape, so six characters stand between the
    // quotes.
    EXPECT_EQ(write_credentials("a\"b", "p\\w\n"), "{\"username\":\"a\\\"b\",\"password\":\"p\\\\w\\n\"}");
}

}  // namespace
