#pragma once
// Torpedo displays: an animated sprite in the faction's colour with a launch sound, switched to
// the explosion frames (and sound) when the torpedo is destroyed; the animation then ends it.

#include <cstddef>

#include "client/assets/mod.hpp"
#include "client/components.hpp"
#include "client/ecs/animation.hpp"
#include "engine/app/app.hpp"
#include "engine/app/random.hpp"
#include "engine/render/components.hpp"
#include "model/faction.hpp"
#include "model/moving.hpp"
#include "model/torpedo.hpp"

namespace client::ecs::game::torpedo {

// Frames 0 to 19 of the sheet are the flight loop, 20 to the last the explosion.
inline constexpr std::size_t last_flight_frame = 19;
inline constexpr std::size_t first_explosion_frame = 20;
inline constexpr float torpedo_sound_range = 12000.0f;

using OwnShipPositions = engine::Query<const model::moving::Position, engine::With<components::OwnShipEntity>>;

void spawn_torpedos(engine::Commands commands, engine::Res<assets::TextureAssets> textures,
                    engine::Res<assets::AudioAssets> audio, engine::Res<assets::theme::Theme> theme,
                    engine::ResMut<engine::Random> random,
                    engine::Query<engine::Entity, const model::moving::Position, const model::faction::Faction,
                                  const model::torpedo::Torpedo, engine::Without<engine::render::Visibility>>
                        torpedos,
                    OwnShipPositions own_ship);

void explosion_animation(engine::Commands commands, engine::Res<assets::TextureAssets> textures,
                         engine::Res<assets::AudioAssets> audio,
                         engine::Res<engine::Assets<engine::render::TextureAtlasLayout>> layouts,
                         engine::Query<const model::moving::Position, engine::Mut<engine::render::Sprite>,
                                       engine::Mut<animation::Animation>, engine::Added<components::Destroyed>>
                             destroyed,
                         OwnShipPositions own_ship);

// Update stage while in Game.
struct TorpedoPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game::torpedo
