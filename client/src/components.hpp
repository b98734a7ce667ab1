#pragma once
// Components of the client's own entities: markers of the own ship and user, and the ship
// values that the server-state handlers write and the presentation and HUD read.
#include <cstdint>

#include "model/moving.hpp"
#include "model/ship.hpp"
#include "packets/server_packets.hpp"

namespace client::components {

// The player's own ship.
struct OwnShipEntity {};

// The entity of the player's own user.
struct OwnUserEntity {};

// A ship or torpedo that the server reported destroyed; starts its explosion.
struct Destroyed {};

// Ship values as percentages (normally 0 to 100). Every seen ship has a shield; the rest are on
// the own ship only.
struct ShieldPercent { std::uint8_t value = 0; bool operator==(const ShieldPercent&) const = default; };
struct HullPercent { std::uint8_t value = 0; bool operator==(const HullPercent&) const = default; };
struct EnergyPercent { std::uint8_t value = 0; bool operator==(const EnergyPercent&) const = default; };
struct VelocityPercent { std::uint8_t value = 0; bool operator==(const VelocityPercent&) const = default; };
struct EngineHeatPercent { std::uint8_t value = 0; bool operator==(const EngineHeatPercent&) const = default; };
struct TorpedoHeatPercent { std::uint8_t value = 0; bool operator==(const TorpedoHeatPercent&) const = default; };
struct PhaserHeatPercent { std::uint8_t value = 0; bool operator==(const PhaserHeatPercent&) const = default; };
struct ArmiesPercent { std::uint8_t value = 0; bool operator==(const ArmiesPercent&) const = default; };

// The own ship's maximum speed, in the units of `Velocity`.
struct MaxVelocity { std::uint16_t value = 0; bool operator==(const MaxVelocity&) const = default; };

// A phaser shot: its target point and the network id of the firing ship.
struct Phaser {
    model::moving::Position position;
    std::uint32_t owner_id = 0;
};

// A tractor or pressure beam: its point, the network id of the projecting ship and its kind.
struct SpatialForceBeam {
    model::moving::Position position;
    std::uint32_t owner_id = 0;
    packets::server_packets::SpatialForceKind kind = packets::server_packets::SpatialForceKind::Tractor;
};

// The ship class of a ship picture button (ship selection screen and refit panel).
struct ShipSelectButton {
    model::ship::ShipType value = model::ship::ShipType::Scout;
};

}  // namespace client::components
