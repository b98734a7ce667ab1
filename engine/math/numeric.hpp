// Numeric helpers with fully defined results where a plain cast or subtraction is undefined or wraps.
//
//   std::uint32_t frames = saturating_cast<std::uint32_t>(seconds * 60.0f);  // NaN -> 0, -1 -> 0, 1e20 -> max
//   u128 gap = abs_diff(server_tick, own_tick);           // exact |a - b| for any two values
//   u128 ticks = saturating_cast<u128>(elapsed / step);    // the 128-bit form of the same cast
//   std::string text = to_decimal(ticks);                  // "340282366920938463463374607431768211455"
// saturating_cast truncates toward zero, maps NaN to 0 and clamps to the target's range (so
// negatives give 0 for unsigned targets); infinities clamp like any out-of-range value.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

namespace engine {

using u128 = unsigned __int128;
using i128 = __int128;

inline constexpr u128 kU128Max = ~static_cast<u128>(0);

namespace detail {
template <class T>
concept SaturatingTarget = std::integral<T> || std::same_as<T, u128> || std::same_as<T, i128>;

template <class T>
constexpr int value_bits() {
    if constexpr (std::same_as<T, u128>) return 128;
    else if constexpr (std::same_as<T, i128>) return 127;
    else return std::numeric_limits<T>::digits;
}
template <class T>
constexpr bool is_signed_target() {
    if constexpr (std::same_as<T, i128>) return true;
    else if constexpr (std::same_as<T, u128>) return false;
    else return std::is_signed_v<T>;
}
template <class T>
constexpr T max_of() {
    if constexpr (std::same_as<T, u128>) return kU128Max;
    else if constexpr (std::same_as<T, i128>) return static_cast<i128>(kU128Max >> 1);
    else return std::numeric_limits<T>::max();
}
template <class T>
constexpr T min_of() {
    if constexpr (std::same_as<T, u128>) return 0;
    else if constexpr (std::same_as<T, i128>) return -max_of<i128>() - 1;
    else return std::numeric_limits<T>::min();
}
// 2^n as a double, exactly (n < 1024).
constexpr double pow2(int n) {
    double r = 1.0;
    for (int i = 0; i < n; ++i) r *= 2.0;
    return r;
}
}  // namespace detail

// Float to integer: NaN gives 0, values beyond the range give its nearest end, the rest truncate.
template <detail::SaturatingTarget T, std::floating_point F>
constexpr T saturating_cast(F value) {
    const double v = static_cast<double>(value);  // exact for float and double
    if (v != v) return 0;
    // The bounds 2^bits and -2^bits are exact powers of two, so these comparisons are exact.
    const double upper = detail::pow2(detail::value_bits<T>());
    if (v >= upper) return detail::max_of<T>();
    if constexpr (detail::is_signed_target<T>()) {
        if (v <= -upper) return detail::min_of<T>();  // -2^bits itself is the minimum
    } else {
        if (v < 0.0) return 0;
    }
    return static_cast<T>(v);
}

// |a - b| without wrapping.
constexpr u128 abs_diff(u128 a, u128 b) { return a > b ? a - b : b - a; }

// a - b, clamped to 0.
constexpr u128 saturating_sub(u128 a, u128 b) { return a > b ? a - b : 0; }

// a + b, clamped to the maximum.
constexpr u128 saturating_add(u128 a, u128 b) { return a > kU128Max - b ? kU128Max : a + b; }

// Wrapping arithmetic spelled out, for code where the wrap is intended.
constexpr u128 wrapping_add(u128 a, u128 b) { return a + b; }
constexpr u128 wrapping_sub(u128 a, u128 b) { return a - b; }

// The decimal form of a 128-bit value.
std::string to_decimal(u128 value);
std::string to_decimal(i128 value);

}  // namespace engine
