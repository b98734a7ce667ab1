#pragma once
// Kill and match counters of ships and users.
#include <cstdint>
#include <string>

namespace model::combat {

// Kills of a ship as the server reports them (may be fractional).
struct KillCount {
    float value = 0.0f;
    bool operator==(const KillCount&) const = default;
};

// The shortest decimal text that reads back as the same value: "3" for 3.0, "2.5" for 2.5.
std::string to_string(KillCount kills);

struct TotalKillCount {
    std::uint32_t value = 0;
    bool operator==(const TotalKillCount&) const = default;
};

struct TotalDeathCount {
    std::uint32_t value = 0;
    bool operator==(const TotalDeathCount&) const = default;
};

struct TotalWinCount {
    std::uint32_t value = 0;
    bool operator==(const TotalWinCount&) const = default;
};

struct TotalMatchLossCount {
    std::uint32_t value = 0;
    bool operator==(const TotalMatchLossCount&) const = default;
};

}  // namespace model::combat
