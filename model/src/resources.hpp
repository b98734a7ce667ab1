#pragma once
// Resources of the model.
#include <map>

#include "model/ship.hpp"

namespace model::resources {

// One ship class's configuration; the client keeps none of its own.
struct ShipConfiguration {
    bool operator==(const ShipConfiguration&) const = default;
};

// Ship configurations by class. Created empty by the movement and lifetime plugins;
// nothing in the client fills or reads it.
struct ShipConfigurations {
    std::map<ship::ShipType, ShipConfiguration> by_type;
    bool operator==(const ShipConfigurations&) const = default;
};

}  // namespace model::resources
