#pragma once
// Planet displays.

#include "engine/app/app.hpp"

namespace client::ecs::game::planet {

struct PlanetPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game::planet
