/*
 * Sets each sound's output volume to its base volume times its channel's setting. play_sound only
 * records the base and channel on a silent player; apply_volume, in the Last stage, writes the
 * product to the sink.
 */
#include "client/ecs/audio.hpp"

#include <algorithm>
#include <cmath>

#include "client/settings.hpp"
#include "client/ui/node_parts.hpp"
#include "engine/app/app.hpp"

namespace client::ecs::audio {

using engine::Query;
using engine::Res;
using ui::AudioSink;

float channel_volume(float base, AudioChannel channel, float music, float effects) {
    float v = base * (channel == AudioChannel::Music ? music : effects);
    // An infinite base times a zero setting is NaN.
    if (std::isnan(v)) return 0.0F;
    return std::max(0.0F, v);
}

engine::EntityCommands play_sound(engine::Commands& commands, const engine::Handle<client::assets::AudioAsset>& sound,
                                  float volume) {
    // NaN needs its own test: std::max(volume, 0.0F) would return the NaN.
    float base = std::isnan(volume) ? 0.0F : std::max(volume, 0.0F);
    return commands.spawn(ui::AudioPlayer{sound}, ui::PlaybackSettings::despawn().with_volume(0.0F),
                          AudioChannel::Effects, BaseVolume{base});
}

namespace {

void apply_volume(Res<settings::Settings> settings,
                  Query<engine::Mut<AudioSink>, const AudioChannel, engine::Mut<BaseVolume>> sounds) {
    const bool settings_changed = settings.is_changed();
    for (auto [sink, channel, base] : sounds) {
        // A new sink has not received its volume yet, even when settings and base are unchanged.
        if (!settings_changed && !base.is_changed() && !sink.is_added()) continue;
        float v = channel_volume(base->value, channel, settings->music, settings->effects);
        // The engine reads the sink's volume directly; nothing needs its change mark.
        sink.bypass_change_detection().set_volume(v);
    }
}

}  // namespace

void AudioVolumePlugin::build(engine::App& app) const { app.add_systems(engine::Last, apply_volume); }

}  // namespace client::ecs::audio
