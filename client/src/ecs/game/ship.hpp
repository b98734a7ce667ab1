#pragma once
// Ship displays.

#include "engine/app/app.hpp"

namespace client::ecs::game::ship {

struct ShipPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game::ship
