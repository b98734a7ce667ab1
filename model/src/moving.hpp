#pragma once
// Where an entity is, where it heads and how fast it moves.

namespace model::moving {

// World position.
struct Position {
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const Position&) const = default;
};

// Heading in degrees from +y, clockwise (0 = +y, 90 = +x).
struct Direction {
    float value = 0.0f;
    bool operator==(const Direction&) const = default;
};

// Speed factor: 1.0 moves 180 world units per second.
struct Velocity {
    float value = 0.0f;
    bool operator==(const Velocity&) const = default;
};

}  // namespace model::moving
