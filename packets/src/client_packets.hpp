#pragma once
// ClientPackets: every message the client sends to the game server. Also the engine message
// type that the control and link systems write and the link sends in the fixed step.
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "model/faction.hpp"
#include "model/ship.hpp"
#include "packets/server_packets.hpp"
#include "packets/wire.hpp"

namespace packets::client_packets {

using model::faction::Faction;
using model::ship::ShipType;
using server_packets::SpatialForceKind;

// The client's version sent in the log-in.
struct ClientVersion {
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    std::uint8_t patch = 0;
    static void fields(auto& s, auto&& f) { f(s.major), f(s.minor), f(s.patch); }
    bool operator==(const ClientVersion&) const = default;
};

inline constexpr ClientVersion CLIENT_VERSION{0, 4, 0};

// Debug text: ClientVersion(0, 4, 0).
std::string debug_string(const ClientVersion& version);

struct ClientPackets {
    template <int Code>
    struct Unit {
        static void fields(auto&, auto&&) {}
    };
    // A command that carries one 32-bit float.
    template <int Code>
    struct Scalar {
        float value = 0.0f;
        static void fields(auto& s, auto&& f) { f(s.value); }
    };
    // A command that carries a world position.
    template <int Code>
    struct Point {
        float x = 0.0f;
        float y = 0.0f;
        static void fields(auto& s, auto&& f) { f(s.x), f(s.y); }
    };

    // No default member initialiser here, as in ServerPackets::Pong.
    struct Ping {
        double value;  // the client's real-clock seconds since start
        static void fields(auto& s, auto&& f) { f(s.value); }
    };
    using CommandB = Unit<1>;
    struct JoinTeam {
        Faction faction = Faction::Team1;
        static void fields(auto& s, auto&& f) { f(s.faction); }
    };
    using Detonate = Unit<3>;
    using CommandD = Unit<4>;
    using CommandShiftD = Unit<5>;
    struct Login {
        std::string username;
        std::string game_token;
        ClientVersion version;
        static void fields(auto& s, auto&& f) { f(s.username), f(s.game_token), f(s.version); }
    };
    struct Chat {
        std::string text;
        Faction faction = Faction::Team1;
        static void fields(auto& s, auto&& f) { f(s.text), f(s.faction); }
    };
    using Orbit = Unit<8>;
    struct Refit {
        ShipType ship_type = ShipType::Scout;
        static void fields(auto& s, auto&& f) { f(s.ship_type); }
    };
    using Repair = Unit<10>;
    using Command11 = Unit<11>;
    using SetCourse = Scalar<12>;       // heading in degrees
    using SetSpeed = Scalar<13>;        // requested speed
    using FirePhaser = Point<14>;       // world position of the target
    using CommandF = Scalar<15>;        // heading in degrees from the own ship to the cursor
    using CommandShiftF = Point<16>;    // world position of the cursor
    using CommandDown = Unit<17>;
    using CommandUp = Unit<18>;
    using Cloak = Unit<19>;
    using Command20 = Unit<20>;
    using Shield = Unit<21>;
    struct SpatialForce {
        float x = 0.0f;
        float y = 0.0f;
        SpatialForceKind kind = SpatialForceKind::Tractor;
        static void fields(auto& s, auto&& f) { f(s.x), f(s.y), f(s.kind); }
    };

    std::variant<Ping, CommandB, JoinTeam, Detonate, CommandD, CommandShiftD, Login, Chat, Orbit, Refit, Repair,
                 Command11, SetCourse, SetSpeed, FirePhaser, CommandF, CommandShiftF, CommandDown, CommandUp, Cloak,
                 Command20, Shield, SpatialForce>
        value;
};

// Bitwise equality: packets holding the same bytes compare equal, NaN floats included.
bool operator==(const ClientPackets& a, const ClientPackets& b);

// Appends the packet's encoded bytes.
void encode(const ClientPackets& packet, std::vector<std::uint8_t>& out);

// Decodes one client packet (the game server's side; used by the test server and tests).
DecodeResult<ClientPackets> decode_client_packet(std::span<const std::uint8_t> payload);

}  // namespace packets::client_packets

namespace packets {
using client_packets::ClientPackets;
using client_packets::ClientVersion;
using client_packets::decode_client_packet;
}  // namespace packets
