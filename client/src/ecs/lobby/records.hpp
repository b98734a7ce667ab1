// The lobby service's JSON records: what a lobby, its players, its match settings and its game
// server look like on the wire, how they are read and how the settings are written back.
//
//   auto list = read_lobby_list(body);         // std::expected-like: list.value() or list.error()
//   std::string body = write_settings(context.settings);   // compact, members in declaration order
// Reading is strict: a repeated member, a missing required member or a wrong type rejects the
// record and the whole answer; unknown members are skipped. Records compare member by member.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/config/uuid.hpp"
#include "engine/ecs/reflect.hpp"

namespace client::ecs::lobby {

using engine::config::Uuid;

enum class LobbyMode : std::uint8_t { Playground = 0, Tournament = 1 };
ENGINE_REFLECT_ENUM(LobbyMode, Playground, Tournament)

struct LobbySettings {
    LobbyMode mode = LobbyMode::Playground;
    std::uint8_t teams = 2;
    std::uint8_t min_players_per_team = 1;
    std::uint16_t starbase_build_minutes = 30;
    bool rank_restricted = false;

    bool operator==(const LobbySettings&) const = default;
};

struct LobbyPlayer {
    Uuid user_id;
    std::string username;

    bool operator==(const LobbyPlayer&) const = default;
};

struct GameServer {
    std::string host;
    std::uint16_t port = 0;
    std::string game_token;

    bool operator==(const GameServer&) const = default;
};

// One entry of the lobby list, and the answer of lobby creation.
struct Lobby {
    Uuid lobby_id;
    std::string name;
    Uuid owner_id;
    std::vector<LobbyPlayer> players;
    std::optional<GameServer> game_server;
    bool has_password = false;
    bool is_active = false;
    bool waiting_for_game_server = false;
    LobbySettings settings;

    bool operator==(const Lobby&) const = default;
};

// The answer of the lobby poll.
struct LobbyPayload {
    Uuid lobby_id;
    std::string name;
    Uuid owner_id;
    std::vector<LobbyPlayer> players;
    std::optional<GameServer> game_server;
    bool waiting_for_game_server = false;
    LobbySettings settings;

    bool operator==(const LobbyPayload&) const = default;
};

// The answer of a successful sign-in.
struct JsonToken {
    std::string token;
    Uuid user_id;

    bool operator==(const JsonToken&) const = default;
};

// A record read from a body, or the reader's error text (which names the expected record).
template <class T>
struct ReadResult {
    std::variant<T, std::string> value;

    bool ok() const { return value.index() == 0; }
    const T& record() const { return std::get<0>(value); }
    T& record() { return std::get<0>(value); }
    const std::string& error() const { return std::get<1>(value); }
};

ReadResult<JsonToken> read_json_token(std::string_view body);
ReadResult<Lobby> read_lobby(std::string_view body);
ReadResult<std::vector<Lobby>> read_lobby_list(std::string_view body);
ReadResult<LobbyPayload> read_lobby_payload(std::string_view body);
ReadResult<LobbySettings> read_lobby_settings(std::string_view body);

// {"mode":"playground","teams":2,"min_players_per_team":1,"starbase_build_minutes":30,"rank_restricted":false}
std::string write_settings(const LobbySettings& settings);
// {"username":"...","password":"..."}
std::string write_credentials(std::string_view username, std::string_view password);

std::string_view mode_text(LobbyMode mode);  // "playground" / "tournament"

}  // namespace client::ecs::lobby
