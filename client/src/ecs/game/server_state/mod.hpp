#pragma once
// The server-state handlers.

namespace engine {
class App;
}

namespace client::ecs::game::server_state {

struct ServerStatePlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game::server_state
