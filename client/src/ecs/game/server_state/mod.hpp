#pragma once
// The server-state handlers: every frame's cached server packets become entities (users, ships,
// planets, torpedoes, phaser shots and beams), found again by their network id.
//
//   app.add_plugins(ServerStatePlugin{});   // the six handlers, pre-update, every state
// Each handler walks its cache of `ServerState` (filled in the previous post-update) and changes
// entities through deferred commands; the short-lived kinds empty their cache when done.

#include "engine/app/app.hpp"

namespace client::ecs::game::server_state {

struct ServerStatePlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game::server_state
