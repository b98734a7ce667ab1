#pragma once
// Transforms from model positions and headings.

namespace engine {
class App;
}

namespace client::ecs::game::movement {

struct ClientMovementPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game::movement
