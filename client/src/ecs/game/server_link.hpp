#pragma once
// The game-server connection.

#include "engine/app/app.hpp"

namespace client::ecs::game::server_link {

struct GameServerPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game::server_link
