// The game server's scenario files: what the test peer sends to each client, and when.
//
// One directive per line. `#` starts a comment (outside quotes). Words are split on blanks; a
// double-quoted word keeps its blanks (\" and \\ escape). Arguments are key=value words, and a
// value may be quoted: name="Mister X". Numbers are decimal; seconds may be fractional.
//
// Settings (each at most once, anywhere in the file):
//   tick-rate HZ          the server's tick rate (1..255, default 64); `every tick` is 1/HZ
//   tick-start N          the server tick count when the server starts (default 1000); it then
//                         counts up at the tick rate, and Metadata carries the current count
//   version A.B.C         the server's version in Metadata (default 0.4.0)
//   universe W H          the universe size in Metadata (default 10000 10000)
//   pong on|off|SECONDS   answer every Ping with a Pong echoing it (default on); a number holds
//                         each answer that long
//   time-limit SECONDS    the server exits after this long (default 120; 1800 with live)
//   end-on-close on|off   the server exits when its last client has left (default on)
//   silent                the server never answers anything (no handshake at all)
//   live [seed=N]         every client plays its own live match (live_match.hpp) at 64 Hz, with
//                         Metadata every tick (tick-rate is then 64); rules still apply
//
// Rules:   WHEN [every SECONDS|tick [times N] [until KIND]] [burst N] ACTION [key=value ...]
//   WHEN   at SECONDS                 after the connection's handshake
//          on KIND [after SECONDS]    each time the client sends a packet of KIND (Login, Ping,
//                                     JoinTeam, Refit, SetSpeed... the ClientPackets names); a
//                                     repeating rule restarts from each trigger
//          once KIND [after SECONDS]  the first packet of KIND only
//   every  repeats the action until the connection ends (or N times, or until the client sends a
//          packet of KIND: the repetition stops then, and a later trigger starts it again);
//          burst sends N copies.
//   ACTION and its keys (every key optional; defaults are zero, Team1, Scout, Armed, Tractor):
//     metadata       tick= (default: the current count) tick-rate= version=A.B.C width= height=
//     player         id= receiver= name= faction= kills= deaths= wins= losses=
//     planet         id= x= y= flags= faction= armies= name=
//     own-ship       id= user= type= status= x= y= direction= kills= damage= energy= velocity=
//                    velocity-percent= max-velocity= shield= hull= engine-heat= torpedo-heat=
//                    phaser-heat= armies= armies-percent= scan= cloak-scan=
//     other-ship     id= user= type= status= x= y= direction= kills= velocity= shield= armies=
//     hidden-ship    id= user= type= status= kills= armies=
//     torpedo        id= lifetime= status= faction= owner= x= y= direction= velocity= plasma=
//     phaser         id= lifetime= x= y= owner=
//     beam           id= lifetime= x= y= owner= kind=
//     message        text= faction=
//     announcement   text= hold= fade=
//     server-version A.B.C         (the version refusal)
//     raw HEX...                   these bytes as one payload, as they are (malformed payloads)
//     silence                      send nothing more to this client: no pongs, no metadata, no rules
//     close [code=N]               close the connection (application error N, default 0)
//     end                          the server exits
//   Values may name what the server knows of the connection: $user (its user id: 1 for the
//   first connection, 2 for the second...), $name (user name of its last Login), $token (its
//   game token), $faction (its last JoinTeam, Neutral before), $ship (its last Refit, Scout before).
//   Enum values are variant names (Team3, Cruiser, Exploded, Pressure); flags and status also
//   take 0x hex.
//
// Example: log-in, faction and ship, with metadata at the tick rate:
//   at 0 every tick metadata
//   once Login every 1 player id=$user receiver=$user name=$name faction=$faction
//   on JoinTeam player id=$user receiver=$user name=$name faction=$faction
//   on Refit every 0.1 own-ship id=100 user=$user type=$ship x=500 y=500 hull=100
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "packets/client_packets.hpp"
#include "packets/server_packets.hpp"

namespace game_server {

using packets::u128;

struct Settings {
    std::uint8_t tick_rate = 64;
    u128 tick_start = 1000;
    packets::server_packets::ServerVersion version{0, 4, 0};
    packets::server_packets::UniverseSize universe{10000, 10000};
    bool pong = true;
    double pong_delay = 0.0;
    double time_limit = 120.0;
    bool end_on_close = true;
    bool silent = false;
    bool live = false;
    std::uint64_t live_seed = 1;
};

// What the server knows of one connection; fills the $ values of a rule.
struct ConnectionFacts {
    std::uint32_t user = 1;
    std::string name;
    std::string token;
    packets::server_packets::Faction faction = packets::server_packets::Faction::Neutral;
    packets::server_packets::ShipType ship = packets::server_packets::ShipType::Scout;
};

struct Action {
    enum class Kind { Send, Raw, Silence, Close, End };
    Kind kind = Kind::Send;
    std::string name;                           // the action word
    std::map<std::string, std::string> args;    // key=value words (Send), code (Close)
    std::vector<std::string> words;             // plain words after the action (server-version)
    std::vector<std::uint8_t> bytes;            // Raw
};

struct Rule {
    enum class When { At, On, Once };
    int line = 0;
    When when = When::At;
    double seconds = 0.0;        // at: after the handshake; on/once: after the packet
    std::size_t packet = 0;      // on/once: the ClientPackets variant index
    double period = 0.0;         // every: seconds between sends; 0: once
    bool per_tick = false;       // every tick
    std::uint64_t times = 0;     // every ... times N; 0: until the connection ends
    std::optional<std::size_t> until;  // every ... until KIND: the ClientPackets index that stops it
    std::uint64_t burst = 1;
    Action action;
};

struct Scenario {
    Settings settings;
    std::vector<Rule> rules;
};

// The scenario, or "line N: what is wrong".
std::variant<Scenario, std::string> parse_scenario(std::string_view text);

// The server packet a Send action makes for a connection, or what is wrong with its values.
// `tick` is the server's tick count at this moment (Metadata's default).
std::variant<packets::ServerPackets, std::string> build_packet(const Action& action, const ConnectionFacts& facts,
                                                              const Settings& settings, u128 tick);

// The variant name of a ClientPackets index ("Ping", "Login"...), and back.
std::string_view client_packet_name(std::size_t index);
std::optional<std::size_t> client_packet_index(std::string_view name);

}  // namespace game_server
