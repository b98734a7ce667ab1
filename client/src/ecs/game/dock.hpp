#pragma once
// Docking.

namespace engine {
class App;
}

namespace client::ecs::game::dock {

struct DockPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game::dock
