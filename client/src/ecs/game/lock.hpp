#pragma once
// Target lock.

#include "engine/app/app.hpp"

namespace client::ecs::game::lock {

struct LockPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game::lock
