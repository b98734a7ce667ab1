/*
 * Declares the server's messages as one variant, the plain records nested in them, and the calls
 * that turn a message into bytes and back. Each record lists its members in a static `fields`
 * function, and the templates in wire.hpp walk that list both to write and to read. A message's
 * position in the variant is the number sent ahead of its fields. That position and the order
 * inside `fields` are therefore the wire format, so sender and receiver must agree on both.
 */
#pragma once
// ServerPackets: every message the game server sends to the client, with the records and the
// enum that only packets use.
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "model/faction.hpp"
#include "model/moving.hpp"
#include "model/ship.hpp"
#include "model/torpedo.hpp"
#include "packets/wire.hpp"

namespace packets::server_packets {

using model::faction::Faction;
using model::moving::Position;
using model::ship::ShipType;
using model::torpedo::TorpedoStatus;

// The kind of a spatial-force beam.
enum class SpatialForceKind : std::uint8_t { Tractor, Pressure };
// Reflection puts the enum on the index branch of `write` and `read`. The enumerator's value goes
// on the wire, so Pressure is sent as 1, and a received 2 is refused because there are two kinds.
ENGINE_REFLECT_ENUM(SpatialForceKind, Tractor, Pressure)

struct UserInfo {
    std::uint32_t id = 0;
    std::string name;
    Faction faction = Faction::Team1;
    // `s` is const when writing and mutable when reading, so one list serves both directions. The
    // comma operator runs the calls from left to right, and that order is the byte order.
    static void fields(auto& s, auto&& f) { f(s.id), f(s.name), f(s.faction); }
    bool operator==(const UserInfo&) const = default;
};

// Major, minor and patch of a version: the server's own in `Metadata`, the one it requires
// of the client in `ServerPackets::ServerVersion`.
struct ServerVersion {
    // An 8-bit field is a raw byte, so 255 takes one byte here, whereas in a wider integer
    // anything above 250 takes a marker and at least two more.
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    std::uint8_t patch = 0;
    static void fields(auto& s, auto&& f) { f(s.major), f(s.minor), f(s.patch); }
    bool operator==(const ServerVersion&) const = default;
};

// Debug text: ServerVersion(0, 4, 0).
std::string debug_string(const ServerVersion& version);

// Each side has its own variable length: 100000 is sent as FC A0 86 01 00, while 0 is a single 00.
struct UniverseSize {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    static void fields(auto& s, auto&& f) { f(s.x), f(s.y); }
    bool operator==(const UniverseSize&) const = default;
};

// Exactly one alternative is held at a time. Members may be reordered inside a struct without
// touching the format, as long as `fields` keeps its order.
struct ServerPackets {
    // The first alternative carries no default member initialiser, so that ServerPackets is
    // default-constructible inside its own definition.
    struct Pong {
        // Sent as eight raw little-endian bytes, so -0.0 and NaN keep their bits.
        double value;
        static void fields(auto& s, auto&& f) { f(s.value); }
    };
    struct Metadata {
        // The qualified name selects the three-byte record of the namespace, not the alternative
        // of the same name nested further down.
        server_packets::ServerVersion version;
        std::uint8_t tick_rate = 0;
        // Variable-length like the narrower integers: 1000 takes three bytes (FB E8 03), and the
        // largest value takes a marker plus sixteen bytes.
        u128 tick_count = 0;
        UniverseSize universe_size;
        static void fields(auto& s, auto&& f) { f(s.version), f(s.tick_rate), f(s.tick_count), f(s.universe_size); }
        bool operator==(const Metadata&) const = default;
    };
    struct Message {
        std::string text;
        Faction faction = Faction::Team1;
        static void fields(auto& s, auto&& f) { f(s.text), f(s.faction); }
        bool operator==(const Message&) const = default;
    };
    struct Player {
        std::uint32_t receiver_id = 0;
        UserInfo user_info;
        std::uint32_t kills_total = 0;
        std::uint32_t deaths_total = 0;
        std::uint32_t wins_total = 0;
        std::uint32_t match_losses_total = 0;
        // `user_info` is written in place, field by field, with no length or tag around it. A
        // receiver 7 and a user 7 named "ab" thus begin 07 07 02 61 62, and a change to UserInfo
        // shifts the totals behind it.
        static void fields(auto& s, auto&& f) {
            f(s.receiver_id), f(s.user_info), f(s.kills_total), f(s.deaths_total), f(s.wins_total),
                f(s.match_losses_total);
        }
        bool operator==(const Player&) const = default;
    };
    struct Planet {
        std::uint32_t id = 0;
        Position position;
        std::uint8_t flags = 0;
        Faction faction = Faction::Team1;
        std::uint8_t armies = 0;
        std::string name;
        static void fields(auto& s, auto&& f) {
            f(s.id), f(s.position), f(s.flags), f(s.faction), f(s.armies), f(s.name);
        }
        bool operator==(const Planet&) const = default;
    };
    struct OwnShip {
        std::uint32_t id = 0;
        std::uint32_t user_id = 0;
        ShipType shiptype = ShipType::Scout;
        // A 16-bit field is variable-length too: 0x0205 becomes FB 05 02.
        std::uint16_t shipstatus = 0;
        Position position;
        float direction = 0.0f;
        float kills = 0.0f;
        float damage_dealt = 0.0f;
        std::uint8_t energy_percent = 0;
        float velocity = 0.0f;
        std::uint8_t velocity_percent = 0;
        std::uint16_t max_velocity = 0;
        std::uint8_t shield_percent = 0;
        std::uint8_t hull_percent = 0;
        std::uint8_t engine_heat_percent = 0;
        std::uint8_t torpedo_heat_percent = 0;
        std::uint8_t phaser_heat_percent = 0;
        std::uint8_t armies = 0;
        std::uint8_t armies_percent = 0;
        std::uint16_t scan_range = 0;
        std::uint16_t cloak_scan_range = 0;
        // The order has to match the peer exactly. Neighbours such as the percent bytes share a
        // type, so a swap would still decode and merely put values in the wrong members.
        static void fields(auto& s, auto&& f) {
            f(s.id), f(s.user_id), f(s.shiptype), f(s.shipstatus), f(s.position), f(s.direction), f(s.kills),
                f(s.damage_dealt), f(s.energy_percent), f(s.velocity), f(s.velocity_percent), f(s.max_velocity),
                f(s.shield_percent), f(s.hull_percent), f(s.engine_heat_percent), f(s.torpedo_heat_percent),
                f(s.phaser_heat_percent), f(s.armies), f(s.armies_percent), f(s.scan_range), f(s.cloak_scan_range);
        }
    };
    // Starts with the same seven fields as OwnShip, id to kills, then goes on with velocity where
    // OwnShip has damage_dealt. Energy, hull, heat and scan ranges are not sent in this message.
    struct OtherShip {
        std::uint32_t id = 0;
        std::uint32_t user_id = 0;
        ShipType shiptype = ShipType::Scout;
        std::uint16_t shipstatus = 0;
        Position position;
        float direction = 0.0f;
        float kills = 0.0f;
        float velocity = 0.0f;
        std::uint8_t shield_percent = 0;
        std::uint8_t armies = 0;
        static void fields(auto& s, auto&& f) {
            f(s.id), f(s.user_id), f(s.shiptype), f(s.shipstatus), f(s.position), f(s.direction), f(s.kills),
                f(s.velocity), f(s.shield_percent), f(s.armies);
        }
    };
    // Carries no position, direction, velocity or shield, so a receiver cannot draw the ship from
    // this message alone.
    struct HiddenShip {
        std::uint32_t id = 0;
        std::uint32_t user_id = 0;
        ShipType shiptype = ShipType::Scout;
        std::uint16_t shipstatus = 0;
        float kills = 0.0f;
        std::uint8_t armies = 0;
        static void fields(auto& s, auto&& f) {
            f(s.id), f(s.user_id), f(s.shiptype), f(s.shipstatus), f(s.kills), f(s.armies);
        }
    };
    struct Phaser {
        std::uint32_t id = 0;
        // Up to 64 bits in variable length: 1500 is sent as FB DC 05, so the offset of the
        // position behind it varies.
        std::uint64_t lifetime = 0;  // milliseconds
        Position position;
        std::uint32_t owner_id = 0;
        static void fields(auto& s, auto&& f) { f(s.id), f(s.lifetime), f(s.position), f(s.owner_id); }
        bool operator==(const Phaser&) const = default;
    };
    struct SpatialForceBeam {
        std::uint32_t id = 0;
        std::uint64_t lifetime = 0;  // milliseconds
        Position position;
        std::uint32_t owner_id = 0;
        SpatialForceKind kind = SpatialForceKind::Tractor;
        static void fields(auto& s, auto&& f) { f(s.id), f(s.lifetime), f(s.position), f(s.owner_id), f(s.kind); }
        bool operator==(const SpatialForceBeam&) const = default;
    };
    struct Torpedo {
        std::uint32_t id = 0;
        std::uint64_t lifetime = 0;  // milliseconds
        TorpedoStatus status = TorpedoStatus::Armed;
        Faction faction = Faction::Team1;
        std::uint32_t owner_ship_id = 0;
        Position position;
        float direction = 0.0f;
        float velocity = 0.0f;
        // Strict on reading: a byte other than 0 or 1 fails the whole packet instead of counting
        // as true.
        bool is_plasma = false;
        static void fields(auto& s, auto&& f) {
            f(s.id), f(s.lifetime), f(s.status), f(s.faction), f(s.owner_ship_id), f(s.position), f(s.direction),
                f(s.velocity), f(s.is_plasma);
        }
    };
    // Wraps the namespace's record and adds no bytes of its own: version 0.5.1 is the index 0B
    // followed by 00 05 01.
    struct ServerVersion {
        server_packets::ServerVersion version;
        static void fields(auto& s, auto&& f) { f(s.version); }
        bool operator==(const ServerVersion&) const = default;
    };
    struct Announcement {
        std::string text;
        float hold_secs = 0.0f;
        float fade_secs = 0.0f;
        static void fields(auto& s, auto&& f) { f(s.text), f(s.hold_secs), f(s.fade_secs); }
    };

    // The order here assigns the wire numbers, from 0 for Pong to 12 for Announcement. Inserting
    // or moving an alternative renumbers those after it, while appending one leaves the existing
    // numbers alone.
    std::variant<Pong, Metadata, Message, Player, Planet, OwnShip, OtherShip, HiddenShip, Phaser, SpatialForceBeam,
                 Torpedo, ServerVersion, Announcement>
        value;
};

// Bitwise equality: packets holding the same bytes compare equal, NaN floats included.
bool operator==(const ServerPackets& a, const ServerPackets& b);

// Appends the packet's encoded bytes.
void encode(const ServerPackets& packet, std::vector<std::uint8_t>& out);

// Decodes one server packet from a received payload; bytes after it are ignored.
DecodeResult<ServerPackets> decode_server_packet(std::span<const std::uint8_t> payload);

}  // namespace packets::server_packets

namespace packets {
using server_packets::decode_server_packet;
using server_packets::ServerPackets;
using server_packets::SpatialForceKind;
using server_packets::UserInfo;
}  // namespace packets
