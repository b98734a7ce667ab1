#pragma once
// Keyboard input for the UI: focus, key events, default buttons, window mode, exit.

namespace engine {
class App;
}

namespace client::ecs::input {

struct InputPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::input
