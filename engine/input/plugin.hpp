// The input plugin: keyboard, mouse button and wheel resources and messages, applied in pre-update
// from the frame's InputCollector (filled by the SDL window or injected by tests).
#pragma once

#include "engine/app/app.hpp"
#include "engine/input/input.hpp"

namespace engine::input {

struct InputPlugin {
    void build(App& app) const;
};

// Applies the collected input: button sets (marked changed only in frames where one went down or
// up), messages, the wheel sum and the primary window's cursor.
void apply_input(World& world);

}  // namespace engine::input
