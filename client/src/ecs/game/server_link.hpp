#pragma once
// The game-server connection.

namespace engine {
class App;
}

namespace client::ecs::game::server_link {

struct GameServerPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game::server_link
