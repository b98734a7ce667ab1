#include "engine/audio/audio.hpp"

#include "engine/log/log.hpp"

namespace engine {

AudioSink::AudioSink(audio::VoiceHandle voice) : voice_(voice), owner_(std::make_shared<Owner>(std::move(voice))) {}

void AudioPlugin::build(App& app) const {
    app.init_asset<AudioSource>();
    app.insert_resource(simulated ? AudioOutput::simulate() : AudioOutput::open_device());
    app.add_systems(PostUpdate, chain(finish_audio_playback, start_audio_playback));
}

AudioOutput AudioOutput::open_device() {
    auto opened = audio::AudioDevice::open();
    if (auto* error = std::get_if<std::string>(&opened)) {
        log::warn("engine::audio", "{}; sounds stay silent", *error);
        return AudioOutput{};
    }
    return AudioOutput{std::move(std::get<std::unique_ptr<audio::AudioDevice>>(opened)), false};
}

void start_audio_playback(Commands commands, Res<Assets<AudioSource>> sources, Res<AudioOutput> output,
                          Query<Entity, const AudioPlayer, Opt<const PlaybackSettings>, Without<AudioSink>> players) {
    if (!output->device && !output->simulated) return;
    for (auto [entity, player, settings] : players) {
        const AudioSource* source = sources->get(player.source);
        if (!source) continue;  // not loaded yet: try again next frame
        const PlaybackSettings playback = settings ? *settings : PlaybackSettings{};
        const bool loop = playback.mode == PlaybackMode::Loop;
        audio::VoiceHandle voice;
        if (output->device) {
            voice = output->device->mixer().play(source->data, loop, playback.volume);
        } else {
            voice = std::make_shared<audio::VoiceControl>();
            voice->volume = playback.volume;
        }
        commands.entity(entity).insert(AudioSink(std::move(voice)));
    }
}

void finish_audio_playback(Commands commands, Query<Entity, const AudioSink, Opt<const PlaybackSettings>> sinks) {
    for (auto [entity, sink, settings] : sinks) {
        if (!sink.finished() || !settings) continue;
        switch (settings->mode) {
            case PlaybackMode::Despawn: commands.entity(entity).despawn(); break;
            case PlaybackMode::Remove: commands.entity(entity).remove<AudioPlayer, PlaybackSettings, AudioSink>(); break;
            case PlaybackMode::Once:
            case PlaybackMode::Loop: break;
        }
    }
}

}  // namespace engine
