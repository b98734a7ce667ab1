#pragma once
// Marks planet entities with their name and property flags.
#include <cstdint>
#include <string>

namespace model::universe {

struct Planet {
    static constexpr std::uint8_t REPAIR = 0x04;
    static constexpr std::uint8_t FUEL = 0x08;

    std::string name;
    std::uint8_t flags = 0;
    bool operator==(const Planet&) const = default;
};

}  // namespace model::universe
