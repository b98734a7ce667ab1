#pragma once
// The player's commands from keyboard and mouse.

#include "engine/app/app.hpp"

namespace client::ecs::game::control {

struct ControlPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game::control
