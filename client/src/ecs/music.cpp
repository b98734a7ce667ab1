/*
 * Keeps one background track playing and swaps it when the own ship gets into or out of danger.
 * check_combat turns the distance to the nearest ship of another faction into the AlertStatus
 * component, handle_music compares that with the kind of the current track, and the fade systems
 * move BaseVolume until a track is at full volume or gone.
 */
#include "client/ecs/music.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "client/components.hpp"
#include "client/ecs/audio.hpp"
#include "client/ui/node_parts.hpp"
#include "engine/app/app.hpp"
#include "model/faction.hpp"
#include "model/moving.hpp"
#include "model/ship.hpp"

namespace client::ecs::music {

using audio::BaseVolume;
using engine::Commands;
using engine::Entity;
using engine::Mut;
using engine::Query;
using engine::Res;
using engine::With;
using engine::Without;
using model::faction::Faction;
using model::moving::Position;

TrackChoice choose_track(const assets::AudioAssets& audio, bool peaceful, engine::Random& random) {
    const std::uint32_t r = random.next_u32();
    if (peaceful) {
        const std::array<const engine::Handle<assets::AudioAsset>*, 5> tracks{
            &audio.silent_horizons, &audio.endless_voyage, &audio.celestial_drift_v2, &audio.ethereal_void,
            &audio.celestial_drift_v3};
        // The low byte of r picks the track: r = 0x0107 gives 7, and 7 % 5 = 2 selects
        // celestial_drift_v2.
        return {*tracks[(r & 0xFFU) % 5U], peaceful_start_volume, true};
    }
    return {r % 2U == 0U ? audio.galactic_conquest : audio.beyond_the_stars, combat_start_volume, false};
}

// The player itself starts at volume 0, while BaseVolume holds the start volume, with a negative
// one raised to 0. A peaceful track climbs from 0.2 to 1 in 0.8 / 0.5 = 1.6 seconds; a combat
// track starts at 1 and loses FadeIn on its first fade.
engine::EntityCommands spawn_music(Commands& commands, const TrackChoice& track) {
    return commands.spawn(ui::AudioPlayer{track.sound}, ui::PlaybackSettings::despawn().with_volume(0.0F),
                          audio::AudioChannel::Music, BaseVolume{std::max(track.start_volume, 0.0F)},
                          engine::Name{"Music"}, BackgroundMusic{track.peaceful}, FadeIn{});
}

namespace {

void check_combat(Commands commands,
                  Query<Entity, const Faction, const Position, engine::Opt<const AlertStatus>,
                        With<components::OwnShipEntity>>
                      own,
                  Query<const Faction, const Position, With<model::ship::ShipType>, Without<components::OwnShipEntity>>
                      ships) {
    auto me = own.single();
    if (!me) return;
    auto& [ship, faction, pos, alert] = *me;
    float nearest = std::numeric_limits<float>::infinity();
    bool any = false;
    for (auto [other_faction, other_pos] : ships) {
        if (other_faction == faction) continue;
        float d = std::hypot(other_pos.x - pos.x, other_pos.y - pos.y);
        // A distance that is not a number does not count as an enemy.
        if (std::isnan(d)) continue;
        any = true;
        nearest = std::min(nearest, d);
    }
    if (!any) {
        if (alert) commands.entity(ship).remove<AlertStatus>();
        return;
    }
    // The two distances differ so that a ship hovering near one limit does not flip the music: at
    // 10000 an alert stays on if it was on, and stays off if it was off.
    if (!alert && nearest < alert_start_distance) commands.entity(ship).insert(AlertStatus{});
    if (alert && !(nearest < alert_end_distance)) commands.entity(ship).remove<AlertStatus>();
}

void handle_music(Commands commands, Res<assets::AudioAssets> audio, engine::ResMut<engine::Random> random,
                  Query<Entity, const BackgroundMusic, Without<FadeOut>> current, Query<With<AlertStatus>> alerts) {
    auto track = current.single();
    // Tracks that are fading out are not in this query, so the outgoing one does not count as
    // current. A missing track is replaced by a peaceful one, even during an alert; a later run
    // then swaps it.
    if (!track) {
        spawn_music(commands, choose_track(*audio, true, random.get_mut()));
        return;
    }
    auto& [entity, music] = *track;
    const bool alert = !alerts.empty();
    if (music.peaceful == !alert) return;
    // FadeIn has to go, or both fade systems would work on the same volume.
    commands.entity(entity).remove<FadeIn>().insert(FadeOut{});
    spawn_music(commands, choose_track(*audio, !alert, random.get_mut()));
}

void fade_in(Commands commands, Res<engine::Time> time,
             Query<Entity, Mut<BaseVolume>, With<BackgroundMusic>, With<FadeIn>> tracks) {
    for (auto [e, volume] : tracks) {
        float v = volume->value + fade_rate * time->delta_secs();
        if (v >= 1.0F) {
            volume.set(BaseVolume{1.0F});
            commands.entity(e).remove<FadeIn>();
        } else {
            volume.set(BaseVolume{v});
        }
    }
}

void fade_out(Commands commands, Res<engine::Time> time, Query<Entity, Mut<BaseVolume>, With<FadeOut>> tracks) {
    for (auto [e, volume] : tracks) {
        // The despawn comes on the run after the volume has reached zero.
        if (volume->value <= 0.0F) {
            volume.set(BaseVolume{0.0F});
            commands.entity(e).despawn();
        } else {
            volume.set(BaseVolume{volume->value - fade_rate * time->delta_secs()});
        }
    }
}

}  // namespace

void MusicPlugin::build(engine::App& app) const {
    app.add_systems(engine::Update,
                    engine::group(handle_music, fade_in, fade_out).run_if(engine::resource_exists<assets::AudioAssets>),
                    check_combat);
}

}  // namespace client::ecs::music
