#pragma once
// The looping engine sound of the own ship, loud as the ship is fast.

#include "client/assets/mod.hpp"
#include "client/components.hpp"
#include "client/ecs/audio.hpp"
#include "engine/app/app.hpp"

namespace client::ecs::game::movement {

// Marks the looping engine-sound entity.
struct EngineSound {};

// The engine sound's base volume at a velocity percent: v / 200.
float engine_volume(std::uint8_t velocity_percent);

// Spawns, updates or despawns the engine sound from the single own ship's velocity percent:
// spawned when it moves, its base volume set every frame, despawned when it stops or when
// there is not exactly one own ship.
void update_engine_sound(engine::Commands commands, engine::OptRes<assets::AudioAssets> audio,
                         engine::Query<engine::Opt<const components::VelocityPercent>, engine::With<components::OwnShipEntity>>
                             own_ship,
                         engine::Query<engine::Entity, engine::Mut<audio::BaseVolume>, engine::With<EngineSound>> sounds);

// Leaving the game: the engine sound goes with the ship.
void despawn_engine_sound(engine::Commands commands, engine::Query<engine::Entity, engine::With<EngineSound>> sounds);

}  // namespace client::ecs::game::movement
