#pragma once
// Keyboard input for the UI: focus, key events, default buttons, window mode, exit.

#include "engine/app/app.hpp"

namespace client::ecs::input {

struct InputPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::input
