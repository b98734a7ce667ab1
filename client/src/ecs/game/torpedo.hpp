#pragma once
// Torpedo displays.

#include "engine/app/app.hpp"

namespace client::ecs::game::torpedo {

struct TorpedoPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game::torpedo
