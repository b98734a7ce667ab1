#pragma once
// The HUD.

#include "engine/app/app.hpp"

namespace client::ecs::game::hud {

struct HudPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game::hud
