#pragma once
// The client's top plugin: every feature plugin in its order, the UI camera, the timed state switch.

#include "client/resources.hpp"
#include "engine/app/app.hpp"

namespace client::ecs {

struct ClientPlugin {
    void build(engine::App& app) const;
};

// Ticks the pending switch; when it ends, removes it and requests its target state.
void switch_game_state(engine::Res<engine::Time> time,
                       engine::ResMut<resources::SwitchGameStateTimer> timer,
                       engine::NextState<game_state::GameState> next, engine::Commands commands);

// Drops a pending switch, so a switch started in the game never fires after a return to the lobby.
void remove_game_state_timer(engine::Commands commands);

}  // namespace client::ecs
