// engine::Random: a seedable source of uniform u32 values (a resource; the same seed gives the
// same sequence on every platform).
#pragma once

#include <cstdint>
#include <random>

namespace engine {

class Random {
public:
    explicit Random(std::uint32_t seed = 0) : engine_(seed) {}
    std::uint32_t next_u32() { return static_cast<std::uint32_t>(engine_()); }
    // Uniform in [lo, hi); lo when the range is empty.
    std::uint32_t range(std::uint32_t lo, std::uint32_t hi) {
        if (hi <= lo) return lo;
        std::uint32_t span = hi - lo;
        // Rejects the top partial bucket, so every value is equally likely.
        std::uint32_t limit = UINT32_MAX - (UINT32_MAX % span + 1) % span;
        std::uint32_t v;
        do v = next_u32();
        while (v > limit);
        return lo + v % span;
    }
    // Uniform in [0, 1).
    float next_f32() { return static_cast<float>(next_u32() >> 8) * (1.0f / 16777216.0f); }
    void reseed(std::uint32_t seed) { engine_.seed(seed); }

private:
    std::mt19937 engine_;
};

}  // namespace engine
