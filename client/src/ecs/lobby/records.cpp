#include "client/ecs/lobby/records.hpp"

#include "engine/config/json.hpp"

namespace client::ecs::lobby {

namespace {

using engine::config::Json;
using engine::config::ObjectReader;
using engine::config::RecordError;

constexpr std::string_view kSettings = "struct LobbySettings";
constexpr std::string_view kLobby = "struct Lobby";
constexpr std::string_view kPayload = "struct LobbyPayload";
constexpr std::string_view kPlayer = "struct LobbyPlayer";
constexpr std::string_view kGameServer = "struct GameServer";
constexpr std::string_view kToken = "struct JsonToken";

const engine::config::NestedRecords& nested_records() {
    static const engine::config::NestedRecords table{
        {"settings", kSettings}, {"players", kPlayer}, {"game_server", kGameServer}};
    return table;
}

LobbySettings settings_from(const Json& v) {
    ObjectReader obj(v, kSettings);
    LobbySettings s;
    if (const Json* mode = obj.find("mode")) {
        if (!mode->is_string()) obj.wrong_type("mode", "a string");
        const auto& text = mode->get_ref<const std::string&>();
        if (text == "playground") s.mode = LobbyMode::Playground;
        else if (text == "tournament") s.mode = LobbyMode::Tournament;
        else obj.fail("unknown variant `" + text + "`, expected `playground` or `tournament`");
    }
    s.teams = obj.optional<std::uint8_t>("teams", s.teams);
    s.min_players_per_team = obj.optional<std::uint8_t>("min_players_per_team", s.min_players_per_team);
    s.starbase_build_minutes = obj.optional<std::uint16_t>("starbase_build_minutes", s.starbase_build_minutes);
    s.rank_restricted = obj.optional<bool>("rank_restricted", s.rank_restricted);
    return s;
}

LobbyPlayer player_from(const Json& v) {
    ObjectReader obj(v, kPlayer);
    return {obj.required<engine::config::Uuid>("user_id"), obj.required<std::string>("username")};
}

GameServer game_server_from(const Json& v) {
    ObjectReader obj(v, kGameServer);
    return {obj.required<std::string>("host"), obj.required<std::uint16_t>("port"),
            obj.required<std::string>("game_token")};
}

std::vector<LobbyPlayer> players_from(const ObjectReader& obj, const Json& v) {
    if (!v.is_array()) obj.wrong_type("players", "a sequence");
    std::vector<LobbyPlayer> out;
    out.reserve(v.size());
    for (const Json& p : v) out.push_back(player_from(p));
    return out;
}

std::optional<GameServer> optional_game_server(const ObjectReader& obj) {
    const Json* v = obj.find("game_server");
    if (!v || v->is_null()) return std::nullopt;
    return game_server_from(*v);
}

LobbySettings optional_settings(const ObjectReader& obj) {
    const Json* v = obj.find("settings");
    return v ? settings_from(*v) : LobbySettings{};
}

Lobby lobby_from(const Json& v) {
    ObjectReader obj(v, kLobby);
    Lobby l;
    l.lobby_id = obj.required<engine::config::Uuid>("lobby_id");
    l.name = obj.required<std::string>("name");
    l.owner_id = obj.required<engine::config::Uuid>("owner_id");
    const Json* players = obj.find("players");
    if (!players) obj.fail("missing field `players`");
    l.players = players_from(obj, *players);
    l.game_server = optional_game_server(obj);
    l.has_password = obj.required<bool>("has_password");
    l.is_active = obj.required<bool>("is_active");
    l.waiting_for_game_server = obj.optional<bool>("waiting_for_game_server", false);
    l.settings = optional_settings(obj);
    return l;
}

LobbyPayload payload_from(const Json& v) {
    ObjectReader obj(v, kPayload);
    LobbyPayload p;
    p.lobby_id = obj.required<engine::config::Uuid>("lobby_id");
    p.name = obj.required<std::string>("name");
    p.owner_id = obj.required<engine::config::Uuid>("owner_id");
    if (const Json* players = obj.find("players")) p.players = players_from(obj, *players);
    p.game_server = optional_game_server(obj);
    p.waiting_for_game_server = obj.optional<bool>("waiting_for_game_server", false);
    p.settings = optional_settings(obj);
    return p;
}

JsonToken token_from(const Json& v) {
    ObjectReader obj(v, kToken);
    return {obj.required<std::string>("token"), obj.required<engine::config::Uuid>("user_id")};
}

template <class T, class F>
ReadResult<T> read_body(std::string_view body, std::string_view record, F&& build) {
    auto doc = engine::config::parse_strict(body, record, nested_records());
    if (!doc.ok()) return {doc.error};
    try {
        return {build(doc.value)};
    } catch (const RecordError& e) {
        return {std::string(e.what())};
    }
}

}  // namespace

ReadResult<JsonToken> read_json_token(std::string_view body) {
    return read_body<JsonToken>(body, kToken, token_from);
}

ReadResult<Lobby> read_lobby(std::string_view body) { return read_body<Lobby>(body, kLobby, lobby_from); }

ReadResult<std::vector<Lobby>> read_lobby_list(std::string_view body) {
    return read_body<std::vector<Lobby>>(body, kLobby, [](const Json& v) {
        if (!v.is_array()) throw RecordError("invalid type: expected a sequence of struct Lobby");
        std::vector<Lobby> out;
        out.reserve(v.size());
        for (const Json& l : v) out.push_back(lobby_from(l));
        return out;
    });
}

ReadResult<LobbyPayload> read_lobby_payload(std::string_view body) {
    return read_body<LobbyPayload>(body, kPayload, payload_from);
}

ReadResult<LobbySettings> read_lobby_settings(std::string_view body) {
    return read_body<LobbySettings>(body, kSettings, settings_from);
}

std::string_view mode_text(LobbyMode mode) { return mode == LobbyMode::Tournament ? "tournament" : "playground"; }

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
