#pragma once
// The movement rules in 32-bit floats, as the game server computes them: free flight along the
// heading, placement at a carrier's docking slot, and one step of an orbit around a planet.
// The order of operations is part of the rule; this file is compiled without contraction.
#include <cstdint>

#include "model/moving.hpp"

namespace shared::movement {

using model::moving::Direction;
using model::moving::Position;
using model::moving::Velocity;

inline constexpr float DEG_TO_RAD = 0.017453292f;
inline constexpr float RAD_TO_DEG = 57.29578f;
inline constexpr float TAU = 6.2831855f;
inline constexpr float HALF_PI = 1.5707964f;
inline constexpr float DOCK_DISTANCE = 600.0f;
inline constexpr float ORBIT_RADIUS = 800.0f;
inline constexpr float ORBIT_VELOCITY = 2.0f;

// ((a mod 2π) + 2π) mod 2π, in [0, 2π).
float wrap(float radians);

// The position after flying dt seconds along the heading.
Position fly(Position position, Direction direction, Velocity velocity, float dt);

struct DockPlacement {
    Position position;
    Direction direction;
};

// Where a ship docked at slot position 0 to 3 of a carrier lies and faces.
DockPlacement dock_placement(Position carrier, Direction carrier_direction, std::uint8_t slot_position);

struct OrbitStep {
    Position position;
    Direction direction;
    Velocity velocity;
};

// One fixed step of an orbit around the planet: move along the heading, go back onto the
// circle of radius 800 and turn to the nearer tangent (the counter-clockwise one on a tie).
OrbitStep orbit_step(Position position, Direction direction, Position planet, float dt);

}  // namespace shared::movement
