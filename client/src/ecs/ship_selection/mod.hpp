#pragma once
// The ship selection.

#include "engine/app/app.hpp"

namespace client::ecs::ship_selection {

struct ShipSelectionPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::ship_selection
