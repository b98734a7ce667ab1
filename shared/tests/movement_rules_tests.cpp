// Worked examples of the movement rules in 32-bit floats.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "shared/movement_rules.hpp"

using namespace shared::movement;

namespace {

constexpr float dt = 1.0f / 64.0f;

float distance(Position a, Position b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Angular distance in degrees, 0 to 180.
float angle_between(float a, float b) {
    const float d = std::fmod(std::fabs(a - b), 360.0f);
    return d > 180.0f ? 360.0f - d : d;
}

}  // namespace

TEST(Fly, MovesAlongTheHeadingAt180UnitsPerSecondPerSpeed) {
    const Position east = fly({0.0f, 0.0f}, {90.0f}, {1.0f}, dt);
    EXPECT_FLOAT_EQ(east.x, 180.0f * dt);
    EXPECT_NEAR(east.y, 0.0f, 1e-5f);
    const Position north = fly({10.0f, 20.0f}, {0.0f}, {2.0f}, dt);
    EXPECT_EQ(north.x, 10.0f);
    EXPECT_EQ(north.y, 20.0f + 360.0f * dt);
    const Position still = fly({3.0f, 4.0f}, {45.0f}, {0.0f}, dt);
    EXPECT_EQ(still, (Position{3.0f, 4.0f}));
}

TEST(Fly, SeveralStepsAccumulateInFloat) {
    // Heading 30 at speed 1.5 for 4 steps of 1/30 s: the same float sequence as the rule.
    Position p{100.0f, -50.0f};
    float x = 100.0f, y = -50.0f;
    const float a = 30.0f * DEG_TO_RAD;
    const float s = 1.5f * 180.0f;
    for (int i = 0; i < 4; ++i) {
        p = fly(p, {30.0f}, {1.5f}, 1.0f / 30.0f);
        x = x + (std::sin(a) * s) * (1.0f / 30.0f);
        y = y + (std::cos(a) * s) * (1.0f / 30.0f);
    }
    EXPECT_EQ(p.x, x);
    EXPECT_EQ(p.y, y);
    EXPECT_NEAR(p.x, 100.0f + 4 * 9.0f * 0.5f, 1e-3f);
    EXPECT_NEAR(p.y, -50.0f + 4 * 9.0f * std::sqrt(3.0f) / 2.0f, 1e-3f);
}

TEST(Dock, SlotPositionsLieOnTheCarriersBearings) {
    const auto ahead = dock_placement({1000.0f, 0.0f}, {0.0f}, 0);
    EXPECT_EQ(ahead.position, (Position{1000.0f, 600.0f}));
    EXPECT_FLOAT_EQ(ahead.direction.value, 270.0f);

    const auto right = dock_placement({1000.0f, 0.0f}, {0.0f}, 1);
    EXPECT_NEAR(right.position.x, 1600.0f, 1e-3f);
    EXPECT_NEAR(right.position.y, 0.0f, 1e-3f);
    EXPECT_NEAR(angle_between(right.direction.value, 0.0f), 0.0f, 1e-3f);
    EXPECT_GE(right.direction.value, 0.0f);
    EXPECT_LT(right.direction.value, 360.0001f);

    // A carrier heading 350: slot 2 points to 170 degrees, the ship faces 80.
    const auto behind = dock_placement({0.0f, 0.0f}, {350.0f}, 2);
    EXPECT_NEAR(behind.position.x, 600.0f * std::sin(170.0f * DEG_TO_RAD), 1e-3f);
    EXPECT_NEAR(behind.position.y, 600.0f * std::cos(170.0f * DEG_TO_RAD), 1e-3f);
    EXPECT_NEAR(behind.direction.value, 80.0f, 1e-3f);

    // Headings from the server outside 0..360 are wrapped.
    const auto left = dock_placement({0.0f, 0.0f}, {-720.0f}, 3);
    EXPECT_NEAR(left.position.x, -600.0f, 1e-3f);
    EXPECT_NEAR(left.direction.value, 180.0f, 1e-3f);
}

TEST(Orbit, TurnsToTheClockwiseTangentWhenItIsNearer) {
    const auto step = orbit_step({0.0f, 1000.0f}, {90.0f}, {0.0f, 0.0f}, dt);
    EXPECT_NEAR(distance(step.position, {0.0f, 0.0f}), 800.0f, 1e-3f);
    EXPECT_EQ(step.velocity.value, 2.0f);
    EXPECT_NEAR(step.direction.value, 90.0f + std::atan(5.625f / 1000.0f) * RAD_TO_DEG, 1e-4f);
    EXPECT_NEAR(step.direction.value, 90.32f, 0.01f);
}

TEST(Orbit, TurnsCounterClockwiseWhenThatTurnIsSmaller) {
    const auto step = orbit_step({0.0f, 1000.0f}, {135.0f}, {0.0f, 0.0f}, dt);
    EXPECT_NEAR(step.direction.value, 270.23f, 0.01f);
    EXPECT_NEAR(distance(step.position, {0.0f, 0.0f}), 800.0f, 1e-3f);
}

TEST(Orbit, ATieTakesTheCounterClockwiseTangent) {
    const auto step = orbit_step({0.0f, 900.0f}, {0.0f}, {0.0f, 0.0f}, dt);
    EXPECT_EQ(step.position, (Position{0.0f, 800.0f}));
    EXPECT_FLOAT_EQ(step.direction.value, 270.0f);
}

TEST(Orbit, BearingCasesOnTheAxesAndInEachQuadrant) {
    struct Case {
        Position ship;
        float heading;
        float expected;  // new heading
    };
    // Speed is irrelevant (the orbit moves at 360 units per second); dt = 0 keeps q = ship - planet.
    // Each heading lies 10 degrees short of the tangent it should take.
    const Case cases[] = {
        {{1000.0f, 0.0f}, 170.0f, 180.0f},   // bearing 90: cw tangent 180
        {{-1000.0f, 0.0f}, 350.0f, 0.0f},    // bearing 270: cw tangent 0
        {{0.0f, -1000.0f}, 260.0f, 270.0f},  // bearing 180: cw tangent 270
        {{1000.0f, 1000.0f}, 125.0f, 135.0f},
        {{1000.0f, -1000.0f}, 215.0f, 225.0f},
        {{-1000.0f, -1000.0f}, 305.0f, 315.0f},
        {{-1000.0f, 1000.0f}, 35.0f, 45.0f},
        {{-1000.0f, 1000.0f}, 235.0f, 225.0f},  // the ccw tangent of bearing 315
        {{1000.0f, 0.0f}, 10.0f, 0.0f},         // the ccw tangent of bearing 90
    };
    for (const auto& c : cases) {
        const auto step = orbit_step(c.ship, {c.heading}, {0.0f, 0.0f}, 0.0f);
        EXPECT_NEAR(angle_between(step.direction.value, c.expected), 0.0f, 1e-3f)
            << c.ship.x << "," << c.ship.y << " heading " << c.heading << " -> " << step.direction.value;
        EXPECT_NEAR(distance(step.position, {0.0f, 0.0f}), 800.0f, 1e-2f);
    }
}

TEST(Orbit, SeveralStepsCircleThePlanet) {
    // From (0, 800) heading 90 at 30 steps per second, the ship keeps radius 800 around
    // (5000, -2000) and its heading follows the clockwise tangent.
    const Position planet{5000.0f, -2000.0f};
    Position p{5000.0f, -1200.0f};
    Direction d{90.0f};
    for (int i = 0; i < 30; ++i) {
        const auto step = orbit_step(p, d, planet, 1.0f / 30.0f);
        EXPECT_NEAR(distance(step.position, planet), 800.0f, 0.01f);
        p = step.position;
        d = step.direction;
    }
    // 30 steps of 12 units each along the circle: 360 units of arc, about 25.8 degrees.
    const float swept = std::atan2(p.x - planet.x, p.y - planet.y) * RAD_TO_DEG;
    EXPECT_NEAR(swept, 25.8f, 0.2f);
    EXPECT_NEAR(d.value, swept + 90.0f, 0.5f);
}

TEST(Orbit, AStepOntoThePlanetsCentreStaysFinite) {
    const auto step = orbit_step({0.0f, -5.625f}, {0.0f}, {0.0f, 0.0f}, dt);
    EXPECT_EQ(step.position, (Position{0.0f, 800.0f}));
    EXPECT_TRUE(std::isfinite(step.direction.value));
}

TEST(Wrap, EqualsTheTwoRemaindersBitForBit) {
    const auto reference = [](float a) { return std::fmod(std::fmod(a, TAU) + TAU, TAU); };
    std::uint32_t bits = 0x12345678u;
    for (int i = 0; i < 2'000'000; ++i) {
        bits = bits * 1664525u + 1013904223u;
        // Mostly angles in the working range, also any float at all.
        const float a = (i & 1) ? (static_cast<float>(bits >> 8) / 16777216.0f - 0.5f) * 8.0f * TAU
                                : std::bit_cast<float>(bits);
        const float want = reference(a);
        const float got = wrap(a);
        ASSERT_TRUE(std::bit_cast<std::uint32_t>(want) == std::bit_cast<std::uint32_t>(got) ||
                    (std::isnan(want) && std::isnan(got)))
            << a << ": " << want << " vs " << got;
    }
    for (float a : {TAU, -TAU, 2.0f * TAU, std::nextafter(TAU, 0.0f), std::nextafter(-TAU, 0.0f), -0.0f,
                    std::nextafter(2.0f * TAU, 0.0f), -1e-30f}) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(reference(a)), std::bit_cast<std::uint32_t>(wrap(a))) << a;
    }
}

TEST(Wrap, LiesInZeroToTwoPi) {
    for (float a : {-100.0f, -TAU, -0.5f, 0.0f, 0.5f, TAU, 100.0f}) {
        const float w = wrap(a);
        EXPECT_GE(w, 0.0f) << a;
        EXPECT_LT(w, TAU) << a;
    }
}
