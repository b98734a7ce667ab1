#include "model/combat.hpp"

#include <charconv>

namespace model::combat {

std::string to_string(KillCount kills) {
    // Plain decimal, never an exponent: 1e10 shows as "10000000000", 0.0001 as "0.0001".
    // 64 bytes hold every float's shortest fixed form (the longest, the smallest subnormal, has 47).
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, kills.value, std::chars_format::fixed);
    (void)ec;
    return std::string(buffer, end);
}

}  // namespace model::combat
