#pragma once
// Phaser shots: a line from the firing ship to the target point in the ship's faction colour,
// its start kept on the moving ship, with the shot sound when it is first drawn.

#include "client/assets/loading.hpp"
#include "client/assets/mod.hpp"
#include "client/components.hpp"
#include "engine/app/app.hpp"
#include "engine/render/components.hpp"
#include "model/faction.hpp"
#include "model/model.hpp"
#include "model/moving.hpp"
#include "model/ship.hpp"

namespace client::ecs::game::phaser {

inline constexpr float phaser_sound_range = 10000.0f;

// The shot's transform: from the start point S to the target T (unit mesh along +y scaled to L).
engine::render::Transform phaser_transform(model::moving::Position start, model::moving::Position target);

void update_phaser_state(
    engine::Commands commands,
    engine::Query<engine::Entity, const components::Phaser, engine::Opt<const engine::render::Visibility>> shots,
    engine::Query<const model::faction::Faction, engine::Opt<const model::moving::Position>,
                  const model::NetworkEntityId, engine::With<model::ship::ShipType>>
        ships,
    engine::Query<const model::moving::Position, engine::With<components::OwnShipEntity>> own_ship,
    engine::Res<assets::AssetHandles> handles, engine::Res<assets::AudioAssets> audio);

// Update stage while in Game.
struct PhaserPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game::phaser
