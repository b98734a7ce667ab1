#pragma once
// The lobby state, requests, polling and screens.

#include "engine/app/app.hpp"

namespace client::ecs::lobby {

struct LobbyPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::lobby
