/*
 * Pins the numeric helpers to exact results where plain casts and arithmetic go wrong: just below,
 * on and beyond a type's bounds, at NaN and the infinities, and at both ends of the 128-bit range.
 * Tables pair inputs with the expected result and a loop runs each row through the helper; single
 * checks cover the rest.
 */
#include "engine/math/numeric.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using engine::abs_diff;
using engine::i128;
using engine::kU128Max;
using engine::saturating_cast;
using engine::to_decimal;
using engine::u128;

constexpr float kInf = std::numeric_limits<float>::infinity();
// Negating a NaN changes only its sign bit, so -kNaN in the table must give 0 as well.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct U32Case {
    float in;
    std::uint32_t out;
};

TEST(SaturatingCast, FloatToU32) {
    // Just below 2^32 floats lie 256 apart, so 4294967040 is the last one that is truncated; the
    // next, 2^32 itself, is clamped.
    const U32Case cases[] = {
        {0.0f, 0u},          {-0.0f, 0u},          {0.99f, 0u},           {1.0f, 1u},
        {1.99f, 1u},         {-0.5f, 0u},          {-1.0f, 0u},           {-1e30f, 0u},
        {kNaN, 0u},          {-kNaN, 0u},          {kInf, UINT32_MAX},    {-kInf, 0u},
        {4294967040.0f, 4294967040u},  // the largest float below 2^32
        {4294967296.0f, UINT32_MAX},   // 2^32
        {1e20f, UINT32_MAX},
    };
    for (const auto& c : cases) EXPECT_EQ(saturating_cast<std::uint32_t>(c.in), c.out) << c.in;
}

struct I32Case {
    double in;
    std::int32_t out;
};

TEST(SaturatingCast, DoubleToI32) {
    // A double holds every 32-bit integer exactly. So 2147483647.9 is still below 2^31 and is
    // truncated, while 2147483648.0 is clamped; both end at INT32_MAX by different branches.
    const I32Case cases[] = {
        {-1.5, -1},
        {1.5, 1},
        {2147483647.0, INT32_MAX},
        {2147483647.9, INT32_MAX},
        {2147483648.0, INT32_MAX},
        {-2147483648.0, INT32_MIN},
        {-2147483648.9, INT32_MIN},
        {-1e300, INT32_MIN},
        {std::nan(""), 0},
        {-std::numeric_limits<double>::infinity(), INT32_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(saturating_cast<std::int32_t>(c.in), c.out) << c.in;
}

TEST(SaturatingCast, SmallAndWideTargets) {
    // The bound is 2^8 = 256, not 255: 255.9 passes it and loses its fraction, 256 is clamped.
    EXPECT_EQ(saturating_cast<std::uint8_t>(255.9f), 255);
    EXPECT_EQ(saturating_cast<std::uint8_t>(256.0f), 255);
    EXPECT_EQ(saturating_cast<std::int8_t>(-200.0f), -128);
    EXPECT_EQ(saturating_cast<std::uint64_t>(1.8446744073709552e19), UINT64_MAX);  // 2^64
    // 2^53 + 1 has no double, so the literal is already rounded to 2^53 before the cast sees it.
    EXPECT_EQ(saturating_cast<std::uint64_t>(9007199254740993.0), 9007199254740992u);
    EXPECT_EQ(saturating_cast<std::int64_t>(-9.3e18), INT64_MIN);
}

TEST(SaturatingCast, To128Bits) {
    const u128 two64 = static_cast<u128>(1) << 64;
    EXPECT_EQ(saturating_cast<u128>(kNaN), 0u);
    EXPECT_EQ(saturating_cast<u128>(-3.0), 0u);
    EXPECT_EQ(saturating_cast<u128>(18446744073709551616.0), two64);
    EXPECT_EQ(saturating_cast<u128>(kInf), kU128Max);
    // FLT_MAX lies below 2^128, so it must come through the cast bit for bit and not be clamped.
    EXPECT_EQ(saturating_cast<u128>(std::numeric_limits<float>::max()),
              static_cast<u128>(0xFFFFFF) << 104);  // FLT_MAX = (2^24 - 1) * 2^104
    EXPECT_EQ(saturating_cast<u128>(3.402823669209385e38), kU128Max);  // 2^128
    EXPECT_EQ(saturating_cast<u128>(1e300), kU128Max);
    // The minimum, -2^127, is written as its bit pattern: only the top bit set.
    EXPECT_EQ(saturating_cast<i128>(-1e300), static_cast<i128>(static_cast<u128>(1) << 127));
    EXPECT_EQ(saturating_cast<i128>(-5.5), -5);
}

struct DiffCase {
    u128 a, b, diff;
};

TEST(U128, AbsDiffIsExactAcrossTheWholeRange) {
    // Values around 2^64 make the subtraction borrow from the upper 64 bits, which a 64-bit
    // shortcut would get wrong.
    const u128 two64 = static_cast<u128>(1) << 64;
    const DiffCase cases[] = {
        {0, 0, 0},
        {5, 3, 2},
        {3, 5, 2},
        {0, kU128Max, kU128Max},
        {kU128Max, 0, kU128Max},
        {kU128Max, kU128Max - 1, 1},
        {two64, two64 - 1, 1},
        {two64 - 1, two64 + 1, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(abs_diff(c.a, c.b), c.diff) << to_decimal(c.a) << " " << to_decimal(c.b);
        // The swapped order takes the other branch of abs_diff and must give the same gap.
        EXPECT_EQ(abs_diff(c.b, c.a), c.diff);
    }
}

TEST(U128, SaturatingAndWrappingArithmetic) {
    EXPECT_EQ(engine::saturating_sub(3, 5), 0u);
    EXPECT_EQ(engine::saturating_sub(5, 3), 2u);
    // Plain addition would wrap to 3 here. The next sum lands exactly on the maximum and needs no
    // clamp.
    EXPECT_EQ(engine::saturating_add(kU128Max - 1, 5), kU128Max);
    EXPECT_EQ(engine::saturating_add(kU128Max - 5, 5), kU128Max);
    EXPECT_EQ(engine::saturating_add(1, 2), 3u);
    EXPECT_EQ(engine::wrapping_add(kU128Max, 1), 0u);
    EXPECT_EQ(engine::wrapping_sub(0, 1), kU128Max);
}

struct DecimalCase {
    u128 value;
    const char* text;
};

TEST(U128, DecimalForm) {
    // Zero must still give one digit, and the maximum gives the longest text, 39 digits.
    const DecimalCase cases[] = {
        {0, "0"},
        {7, "7"},
        {10, "10"},
        {UINT64_MAX, "18446744073709551615"},
        {static_cast<u128>(UINT64_MAX) + 1, "18446744073709551616"},
        {kU128Max, "340282366920938463463374607431768211455"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_decimal(c.value), c.text);
    EXPECT_EQ(to_decimal(static_cast<i128>(-42)), "-42");
    // The magnitude 2^127 does not fit i128, so this row fails if the sign is dropped by signed
    // negation.
    EXPECT_EQ(to_decimal(static_cast<i128>(static_cast<u128>(1) << 127)), "-170141183460469231731687303715884105728");
}

}  // namespace
