#pragma once
// Planet displays.

namespace engine {
class App;
}

namespace client::ecs::game::planet {

struct PlanetPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game::planet
