#pragma once
// The game screen's cameras.

namespace engine {
class App;
}

namespace client::ecs::game::camera {

struct GameCameraPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game::camera
