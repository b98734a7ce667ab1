#pragma once
// Phaser displays.

namespace engine {
class App;
}

namespace client::ecs::game::phaser {

struct PhaserPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game::phaser
