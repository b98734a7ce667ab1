#pragma once
// The game screen: its plugins, and the marker of every game-world entity.

#include "engine/app/app.hpp"

namespace client::ecs::game {

// On every entity of the game world; all of them go together when the game ends.
struct GameElement {};

struct GamePlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game
