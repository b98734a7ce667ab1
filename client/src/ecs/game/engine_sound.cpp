/*
 * Matches one looping sound entity to the own ship's velocity: update_engine_sound reads the ship,
 * then removes, adjusts or creates the entity marked EngineSound, and despawn_engine_sound clears
 * every entity with that marker.
 */
#include "client/ecs/game/engine_sound.hpp"

#include "client/ui/node_parts.hpp"

namespace client::ecs::game::movement {

float engine_volume(std::uint8_t velocity_percent) { return static_cast<float>(velocity_percent) / 200.0F; }

void update_engine_sound(engine::Commands commands, engine::OptRes<assets::AudioAssets> audio,
                         engine::Query<engine::Opt<const components::VelocityPercent>, engine::With<components::OwnShipEntity>>
                             own_ship,
                         engine::Query<engine::Entity, engine::Mut<audio::BaseVolume>, engine::With<EngineSound>> sounds) {
    auto ship = own_ship.single();
    auto sound = sounds.single();
    if (!ship) {
        if (sound) commands.entity(std::get<0>(*sound)).despawn();
        return;
    }
    const auto* velocity = std::get<0>(*ship);
    // A ship without a velocity component counts as standing still, so it gets no sound.
    const std::uint8_t v = velocity ? velocity->value : 0;
    if (sound) {
        auto& [entity, base] = *sound;
        if (v == 0) {
            commands.entity(entity).despawn();
        } else {
            base.get_mut().value = engine_volume(v);
        }
        return;
    }
    // While the audio assets are absent nothing is spawned, and the next run tries again.
    if (v == 0 || !audio) return;
    // Playback starts at volume 0 and the wanted loudness goes into BaseVolume, for example 0.5 at
    // velocity 100.
    commands.spawn(ui::AudioPlayer{audio->ship_engine}, ui::PlaybackSettings::loop().with_volume(0.0F),
                   audio::AudioChannel::Effects, audio::BaseVolume{engine_volume(v)}, engine::Name{"Ship engine"},
                   EngineSound{});
}

void despawn_engine_sound(engine::Commands commands, engine::Query<engine::Entity, engine::With<EngineSound>> sounds) {
    for (auto [entity] : sounds) commands.entity(entity).despawn();
}

}  // namespace client::ecs::game::movement
