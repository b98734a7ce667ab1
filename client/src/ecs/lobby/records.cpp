/*
 * Turns the lobby service's JSON bodies into records, and settings and credentials back into JSON.
 * A public read function passes its body to read_body, which runs the matching record reader under
 * read_strict and wraps the outcome as either the record or an error text. The record readers walk
 * an object key by key, note required members in a Seen mask and check that mask once the object
 * has ended. Lobby and LobbyPayload share one member reader, so their bit numbers have to agree.
 */
#include "client/ecs/lobby/records.hpp"

#include "engine/config/json.hpp"

namespace client::ecs::lobby {

namespace {

using engine::config::JsonReader;

// One name per record serves the object reader, the missing-field check and read_strict, so
// messages about a record use the same name throughout.
constexpr std::string_view kSettings = "struct LobbySettings";
constexpr std::string_view kLobby = "struct Lobby";
constexpr std::string_view kPayload = "struct LobbyPayload";
constexpr std::string_view kPlayer = "struct LobbyPlayer";
constexpr std::string_view kGameServer = "struct GameServer";
constexpr std::string_view kToken = "struct JsonToken";

// Which required members a record has seen: one bit per member.
struct Seen {
    // Marking members 0 and 2 gives bits 101 in binary, which is 5; has(1) then shifts to 10,
    // whose lowest bit is 0, so member 1 is missing. Member numbers must stay below 32.
    std::uint32_t bits = 0;
    void mark(int member) { bits |= 1U << member; }
    bool has(int member) const { return (bits >> member & 1U) != 0; }
};

// After the record's object was read: a required member that never came rejects the record.
void require(const Seen& seen, int member, std::string_view name, std::string_view record) {
    // For a player without a name the text reads: struct LobbyPlayer: missing field `username`.
    if (!seen.has(member))
        throw engine::config::RecordError(std::string(record) + ": missing field `" + std::string(name) + "`");
}

// No member is required here: one that is absent keeps the default from LobbySettings. An empty
// object therefore gives playground, 2 teams, 1 player per team, 30 minutes and no rank
// restriction.
LobbySettings read_settings(JsonReader& in) {
    LobbySettings s;
    in.object(kSettings, [&](std::string_view key) {
        if (key == "mode") {
            const std::string text = in.string();
            if (text == "playground") s.mode = LobbyMode::Playground;
            else if (text == "tournament") s.mode = LobbyMode::Tournament;
            else in.fail("unknown variant `" + text + "`, expected `playground` or `tournament`");
        } else if (key == "teams") {
            s.teams = in.unsigned_integer<std::uint8_t>();
        } else if (key == "min_players_per_team") {
            s.min_players_per_team = in.unsigned_integer<std::uint8_t>();
        } else if (key == "starbase_build_minutes") {
            s.starbase_build_minutes = in.unsigned_integer<std::uint16_t>();
        } else if (key == "rank_restricted") {
            s.rank_restricted = in.boolean();
        } else {
            // The value of an unknown key still has to be consumed, or the reader would not stand
            // at the next key.
            in.skip();
        }
    });
    return s;
}

LobbyPlayer read_player(JsonReader& in) {
    LobbyPlayer p;
    Seen seen;
    in.object(kPlayer, [&](std::string_view key) {
        if (key == "user_id") {
            p.user_id = in.uuid();
            // The bit is set after the value has been read, and the number must match the one
            // given to require below.
            seen.mark(0);
        } else if (key == "username") {
            p.username = in.string();
            seen.mark(1);
        } else {
            in.skip();
        }
    });
    require(seen, 0, "user_id", kPlayer);
    require(seen, 1, "username", kPlayer);
    return p;
}

// All three members are required, so a server that is present at all has its host, port and token
// set by the answer and not by defaults.
GameServer read_game_server(JsonReader& in) {
    GameServer g;
    Seen seen;
    in.object(kGameServer, [&](std::string_view key) {
        if (key == "host") {
            g.host = in.string();
            seen.mark(0);
        } else if (key == "port") {
            g.port = in.unsigned_integer<std::uint16_t>();
            seen.mark(1);
        } else if (key == "game_token") {
            g.game_token = in.string();
            seen.mark(2);
        } else {
            in.skip();
        }
    });
    require(seen, 0, "host", kGameServer);
    require(seen, 1, "port", kGameServer);
    require(seen, 2, "game_token", kGameServer);
    return g;
}

std::vector<LobbyPlayer> read_players(JsonReader& in) {
    std::vector<LobbyPlayer> out;
    in.array([&] { out.push_back(read_player(in)); });
    return out;
}

// "game_server": a record, or null for none.
std::optional<GameServer> read_optional_game_server(JsonReader& in) {
    // A null and an absent key both end as an empty optional, which is why game_server has no bit
    // in the Seen mask.
    if (in.null()) return std::nullopt;
    return read_game_server(in);
}

// The members that `Lobby` and `LobbyPayload` share; returns false for a member of neither.
template <class R>
bool read_common(JsonReader& in, std::string_view key, R& r, Seen& seen) {
    // Bits 0 to 3 belong to the shared members, so a caller's own required members start at 4. The
    // last three members are optional and set no bit.
    if (key == "lobby_id") {
        r.lobby_id = in.uuid();
        seen.mark(0);
    } else if (key == "name") {
        r.name = in.string();
        seen.mark(1);
    } else if (key == "owner_id") {
        r.owner_id = in.uuid();
        seen.mark(2);
    } else if (key == "players") {
        r.players = read_players(in);
        seen.mark(3);
    } else if (key == "game_server") {
        r.game_server = read_optional_game_server(in);
    } else if (key == "waiting_for_game_server") {
        r.waiting_for_game_server = in.boolean();
    } else if (key == "settings") {
        r.settings = read_settings(in);
    } else {
        // Nothing has been consumed at this point: the caller must read the value itself or skip
        // it.
        return false;
    }
    return true;
}

Lobby read_lobby_record(JsonReader& in) {
    Lobby l;
    Seen seen;
    in.object(kLobby, [&](std::string_view key) {
        // Shared keys are done here; only a key that read_common refused goes on to the members
        // that Lobby alone has.
        if (read_common(in, key, l, seen)) return;
        if (key == "has_password") {
            l.has_password = in.boolean();
            seen.mark(4);
        } else if (key == "is_active") {
            l.is_active = in.boolean();
            seen.mark(5);
        } else {
            in.skip();
        }
    });
    require(seen, 0, "lobby_id", kLobby);
    require(seen, 1, "name", kLobby);
    require(seen, 2, "owner_id", kLobby);
    require(seen, 3, "players", kLobby);
    require(seen, 4, "has_password", kLobby);
    require(seen, 5, "is_active", kLobby);
    return l;
}

// Unlike a Lobby, a payload may come without players; the list is then empty and the record is
// still accepted.
LobbyPayload read_payload(JsonReader& in) {
    LobbyPayload p;
    Seen seen;
    in.object(kPayload, [&](std::string_view key) {
        if (!read_common(in, key, p, seen)) in.skip();
    });
    require(seen, 0, "lobby_id", kPayload);
    require(seen, 1, "name", kPayload);
    require(seen, 2, "owner_id", kPayload);
    return p;
}

JsonToken read_token(JsonReader& in) {
    JsonToken t;
    Seen seen;
    in.object(kToken, [&](std::string_view key) {
        if (key == "token") {
            t.token = in.string();
            seen.mark(0);
        } else if (key == "user_id") {
            t.user_id = in.uuid();
            seen.mark(1);
        } else {
            in.skip();
        }
    });
    require(seen, 0, "token", kToken);
    require(seen, 1, "user_id", kToken);
    return t;
}

// T must not be std::string, because ReadResult tells record and error apart by their type in the
// variant.
template <class T, class F>
ReadResult<T> read_body(std::string_view body, std::string_view record, F&& read) {
    T out{};
    // An empty error text is the sign of success. On failure the contents of out are dropped, so a
    // caller never sees a half-filled record.
    std::string error = engine::config::read_strict(body, record, [&](JsonReader& in) { out = read(in); });
    if (!error.empty()) return {std::move(error)};
    return {std::move(out)};
}

}  // namespace

ReadResult<JsonToken> read_json_token(std::string_view body) { return read_body<JsonToken>(body, kToken, read_token); }

ReadResult<Lobby> read_lobby(std::string_view body) { return read_body<Lobby>(body, kLobby, read_lobby_record); }

ReadResult<std::vector<Lobby>> read_lobby_list(std::string_view body) {
    // The entries are read by the same reader as a single lobby, so one entry without a required
    // member fails the whole list. An empty array is a valid, empty list.
    return read_body<std::vector<Lobby>>(body, kLobby, [](JsonReader& in) {
        // Checking the type first gives a message that names the expected sequence, before the
        // array is read.
        if (in.peek() != JsonReader::Type::Array) in.fail("invalid type: expected a sequence of struct Lobby");
        std::vector<Lobby> out;
        in.array([&] { out.push_back(read_lobby_record(in)); });
        return out;
    });
}

ReadResult<LobbyPayload> read_lobby_payload(std::string_view body) {
    return read_body<LobbyPayload>(body, kPayload, read_payload);
}

ReadResult<LobbySettings> read_lobby_settings(std::string_view body) {
    return read_body<LobbySettings>(body, kSettings, read_settings);
}

// The words must stay the same as those read_settings accepts, or settings written here could not
// be read back.
std::string_view mode_text(LobbyMode mode) { return mode == LobbyMode::Tournament ? "tournament" : "playground"; }

// All five members are written, even those at their default, so the text does not depend on the
// reader having the same defaults.
std::string write_settings(const LobbySettings& s) {
    engine::config::CompactWriter w;
    w.begin_object()
        .key("mode").string(mode_text(s.mode))
        .key("teams").unsigned_integer(s.teams)
        .key("min_players_per_team").unsigned_integer(s.min_players_per_team)
        .key("starbase_build_minutes").unsigned_integer(s.starbase_build_minutes)
        .key("rank_restricted").boolean(s.rank_restricted)
        .end_object();
    return w.text();
}

std::string write_credentials(std::string_view username, std::string_view password) {
    engine::config::CompactWriter w;
    w.begin_object().key("username").string(username).key("password").string(password).end_object();
    return w.text();
}

}  // namespace client::ecs::lobby
