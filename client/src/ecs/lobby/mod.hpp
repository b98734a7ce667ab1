#pragma once
// The lobby state, requests, polling and screens.

namespace engine {
class App;
}

namespace client::ecs::lobby {

struct LobbyPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::lobby
