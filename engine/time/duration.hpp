// engine::Duration: an exact span of time as whole seconds (u64) plus nanoseconds (u32).
//
//   Duration d = 250ms;                           // from any std::chrono duration
//   Duration step = Duration::from_secs_f64(1.0 / 64);
//   float s = d.as_secs_f32();                    // (f32)secs + (f32)nanos / 1e9
// Arithmetic is exact; subtraction below zero and conversions of negative or NaN values give
// zero, overflow gives Duration::max().
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>

namespace engine {

// Stores a span as two integers and keeps the nanosecond part below one second, which each
// constructor ensures. Arithmetic goes through one 128-bit nanosecond count: as_nanos() widens,
// the operators work on the total, and from_total() splits it again and saturates. Subtraction
// compares first, so the unsigned total can't wrap. The formatter below reads the two parts and
// picks a unit by size.
class Duration {
public:
    static constexpr std::uint32_t kNanosPerSec = 1'000'000'000;

    constexpr Duration() = default;
    // Whole seconds inside nanos are carried over: {0, 2'500'000'000} is stored as 2 s and
    // 500'000'000 ns.
    constexpr Duration(std::uint64_t secs, std::uint32_t nanos)
        : secs_(secs + nanos / kNanosPerSec), nanos_(nanos % kNanosPerSec) {}
    template <class Rep, class Period>
    constexpr Duration(std::chrono::duration<Rep, Period> d) {  // NOLINT: implicit on purpose
        // duration_cast truncates toward zero, so anything finer than a nanosecond is dropped. A
        // count of zero or less returns early and leaves both fields at zero.
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
        if (ns <= 0) return;
        secs_ = static_cast<std::uint64_t>(ns) / kNanosPerSec;
        nanos_ = static_cast<std::uint32_t>(static_cast<std::uint64_t>(ns) % kNanosPerSec);
    }

    static constexpr Duration zero() { return {}; }
    static constexpr Duration max() { return {UINT64_MAX, kNanosPerSec - 1}; }
    static constexpr Duration from_secs(std::uint64_t s) { return {s, 0}; }
    static constexpr Duration from_millis(std::uint64_t ms) {
        return {ms / 1000, static_cast<std::uint32_t>(ms % 1000) * 1'000'000u};
    }
    static constexpr Duration from_nanos(std::uint64_t ns) {
        return {ns / kNanosPerSec, static_cast<std::uint32_t>(ns % kNanosPerSec)};
    }
    // Rounds to the nearest nanosecond.
    static Duration from_secs_f64(double secs);
    static Duration from_secs_f32(float secs) { return from_secs_f64(static_cast<double>(secs)); }

    constexpr std::uint64_t secs() const { return secs_; }
    constexpr std::uint32_t subsec_nanos() const { return nanos_; }
    // The largest value is just under 2^64 * 10^9, roughly 2^94, so the total does not fit in 64
    // bits.
    constexpr unsigned __int128 as_nanos() const {
        return static_cast<unsigned __int128>(secs_) * kNanosPerSec + nanos_;
    }
    constexpr float as_secs_f32() const {
        return static_cast<float>(secs_) + static_cast<float>(nanos_) / 1e9f;
    }
    constexpr double as_secs_f64() const {
        return static_cast<double>(secs_) + static_cast<double>(nanos_) / 1e9;
    }
    constexpr bool is_zero() const { return secs_ == 0 && nanos_ == 0; }

    // The comparison has to come before the subtraction, because a negative difference of unsigned
    // totals would wrap to a huge count. Equal operands give a present value of zero, not nullopt.
    constexpr std::optional<Duration> checked_sub(Duration o) const {
        if (*this < o) return std::nullopt;
        return from_total(as_nanos() - o.as_nanos());
    }
    constexpr Duration saturating_sub(Duration o) const { return checked_sub(o).value_or(Duration{}); }

    constexpr Duration operator+(Duration o) const { return from_total(as_nanos() + o.as_nanos()); }
    constexpr Duration operator-(Duration o) const { return saturating_sub(o); }
    // A total below 2^94 times a 32-bit factor stays below 2^126, so the product can't overflow
    // before from_total() saturates it.
    constexpr Duration operator*(std::uint32_t k) const { return from_total(as_nanos() * k); }
    constexpr Duration& operator+=(Duration o) { return *this = *this + o; }
    constexpr Duration& operator-=(Duration o) { return *this = *this - o; }

    // Compares secs_ first and then nanos_, in declaration order. That matches the real length
    // only while nanos_ stays below kNanosPerSec.
    constexpr auto operator<=>(const Duration&) const = default;

    // From a nanosecond count, saturating at max().
    static constexpr Duration from_total(unsigned __int128 ns) {
        unsigned __int128 s = ns / kNanosPerSec;
        if (s > UINT64_MAX) return max();
        return {static_cast<std::uint64_t>(s), static_cast<std::uint32_t>(ns % kNanosPerSec)};
    }

private:
    std::uint64_t secs_ = 0;
    std::uint32_t nanos_ = 0;
};

}  // namespace engine

// Debug form: "1.5s", "16.666666ms", "0ns".
template <>
struct fmt::formatter<engine::Duration> : fmt::formatter<std::string_view> {
    // Picks the largest unit in which the value is at least 1, so 1'500 ns prints as 1.5µs and 999
    // ns stays in ns.
    auto format(engine::Duration d, format_context& ctx) const -> decltype(ctx.out()) {
        if (d.secs() > 0) return fmt::format_to(ctx.out(), "{}s", d.as_secs_f64());
        if (d.subsec_nanos() >= 1'000'000) return fmt::format_to(ctx.out(), "{}ms", d.subsec_nanos() / 1e6);
        if (d.subsec_nanos() >= 1'000) return fmt::format_to(ctx.out(), "{}µs", d.subsec_nanos() / 1e3);
        return fmt::format_to(ctx.out(), "{}ns", d.subsec_nanos());
    }
};
