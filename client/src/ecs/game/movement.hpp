#pragma once
// Transforms from model positions and headings.

#include "engine/app/app.hpp"

namespace client::ecs::game::movement {

struct ClientMovementPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game::movement
