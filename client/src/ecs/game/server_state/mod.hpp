#pragma once
// The server-state handlers.

#include "engine/app/app.hpp"

namespace client::ecs::game::server_state {

struct ServerStatePlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game::server_state
