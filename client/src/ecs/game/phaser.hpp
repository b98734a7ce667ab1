#pragma once
// Phaser displays.

#include "engine/app/app.hpp"

namespace client::ecs::game::phaser {

struct PhaserPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game::phaser
