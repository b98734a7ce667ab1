#pragma once
// Docking.

#include "engine/app/app.hpp"

namespace client::ecs::game::dock {

struct DockPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game::dock
