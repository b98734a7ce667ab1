#pragma once
// Ship displays.

namespace engine {
class App;
}

namespace client::ecs::game::ship {

struct ShipPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game::ship
