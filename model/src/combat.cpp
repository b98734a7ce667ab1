#include "model/combat.hpp"

#include <charconv>

namespace model::combat {

std::string to_string(KillCount kills) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, kills.value);
    (void)ec;  // 32 bytes hold every float's shortest form
    return std::string(buffer, end);
}

}  // namespace model::combat
