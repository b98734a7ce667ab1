#pragma once
// LifetimePlugin: counts fixed steps in TickCounter and despawns entities (with their
// children) whose RemainingLifetime has run out, in every state.
#include "engine/app/app.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/time/time.hpp"
#include "model/model.hpp"
#include "shared/tick_counter.hpp"

namespace shared::lifetime {

struct LifetimePlugin {
    void build(engine::App& app) const;
};

// Adds one to the tick counter (fixed step).
void tick_counter(engine::ResMut<TickCounter> counter);

// Counts every lifetime down by the frame's time and despawns what ran out (last stage).
void handle(engine::Commands commands, engine::Res<engine::Time> time,
            engine::Query<engine::Entity, engine::Mut<model::RemainingLifetime>, engine::Opt<const engine::Name>>
                lifetimes);

}  // namespace shared::lifetime
