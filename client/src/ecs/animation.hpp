#pragma once
// Sprite-sheet animations: one component, one system that steps the atlas index.
//
//   commands.entity(e).insert(Animation{Timer::repeating(50ms), 0, 19, 0, true});  // flight loop
//
// A one-shot animation (`looping` false) ends its entity on its last frame by giving it a zero
// RemainingLifetime, so the lifetime rule despawns it with its children.

#include <cstddef>

#include "engine/app/app.hpp"
#include "engine/render/components.hpp"
#include "engine/time/timer.hpp"

namespace client::ecs::animation {

struct Animation {
    engine::Timer frame_timer;     // one period per frame
    std::size_t first_frame = 0;   // where a looping animation restarts
    std::size_t last_frame = 0;
    std::size_t current_frame = 0; // written into the sprite's atlas index on every step
    bool looping = false;
};

// Steps every animated sprite by at most one frame per update (a long frame does not skip frames).
void animate_sprite(engine::Commands commands, engine::Res<engine::Time> time,
                    engine::Query<engine::Entity, engine::Mut<Animation>, engine::Mut<engine::render::Sprite>> sprites);

// Update stage, every state.
struct AnimationPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::animation
