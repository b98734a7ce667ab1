#pragma once
// Torpedo displays.

namespace engine {
class App;
}

namespace client::ecs::game::torpedo {

struct TorpedoPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game::torpedo
