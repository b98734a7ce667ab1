#pragma once
// The HUD.

namespace engine {
class App;
}

namespace client::ecs::game::hud {

struct HudPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game::hud
