/*
 * Turns sound entities into mixer voices and ends them again. A real device is opened on a second
 * thread and arrives through the `opening` future; until adopt_opened() has taken it, players go
 * without a sink and stay in the start query. Once playing, a sink and the mixer share one
 * VoiceControl, which carries volume and stop one way and finished the other.
 */
#include "engine/audio/audio.hpp"

#include <chrono>
#include <future>
#include <utility>

#include "engine/asset/plugin.hpp"
#include "engine/audio/source.hpp"
#include "engine/log/log.hpp"

namespace engine {

// voice_ is declared before owner_, so it copies the handle before the move empties the parameter.
AudioSink::AudioSink(audio::VoiceHandle voice) : voice_(voice), owner_(std::make_shared<Owner>(std::move(voice))) {}

void AudioPlugin::build(App& app) const {
    register_asset<AudioSource>(app, {"mp3"}, load_mp3);
    app.insert_resource(simulated ? AudioOutput::simulate() : AudioOutput::open_device_async());
    // Adopting runs before starting, so a device that has become ready serves waiting players in
    // the same frame.
    app.add_systems(PostUpdate,
                    chain(finish_audio_playback, adopt_opened_audio_device, start_audio_playback).in_set(sets::Audio));
}

audio::OpenedDevice::OpenedDevice(std::variant<std::unique_ptr<audio::AudioDevice>, std::string> result) {
    if (auto* failure = std::get_if<std::string>(&result)) {
        error = std::move(*failure);
    } else {
        device = std::move(std::get<std::unique_ptr<audio::AudioDevice>>(result));
    }
}

AudioOutput AudioOutput::open_device_async() {
    AudioOutput output;
    if (auto error = audio::AudioDevice::start_subsystem()) {
        // An already fulfilled promise sends this failure down the same path as a failed open;
        // subsystem_pending stays false, so adopt_opened() logs it without stopping the subsystem.
        std::promise<Opened> failed;
        failed.set_value(Opened{*error});
        output.opening = failed.get_future();
        return output;
    }
    output.subsystem_pending = true;
    output.opening = std::async(std::launch::async, [] { return Opened{audio::AudioDevice::open_started()}; });
    return output;
}

AudioOutput AudioOutput::open_device() {
    AudioOutput output = open_device_async();
    output.adopt_opened();
    return output;
}

bool AudioOutput::opened_and_waiting() const {
    // wait_for() on a future without shared state is undefined, hence valid() first; the zero
    // timeout only polls.
    return opening.valid() && opening.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void AudioOutput::adopt_opened() {
    if (!opening.valid()) return;
    // get() blocks until the open has ended and leaves `opening` invalid, so a second call returns
    // above.
    Opened opened = opening.get();
    // Cleared on success too: from then on the device's destructor stops the subsystem.
    const bool subsystem_started = std::exchange(subsystem_pending, false);
    if (!opened.device) {
        if (subsystem_started) audio::AudioDevice::stop_subsystem();
        log::warn("engine::audio", "{}; sounds stay silent", opened.error);
        return;
    }
    device = std::move(opened.device);
}

void adopt_opened_audio_device(ResMut<AudioOutput> output) {
    if (output->opened_and_waiting()) output.get_mut().adopt_opened();
    // Voices the audio thread is done with are freed here, never on the audio thread.
    if (output->device) output->device->mixer().collect();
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
        // A sound without settings ends like Once.
        if (!sink.finished() || !settings) continue;
        switch (settings->mode) {
            case PlaybackMode::Despawn: commands.entity(entity).despawn(); break;
            case PlaybackMode::Remove: commands.entity(entity).remove<AudioPlayer, PlaybackSettings, AudioSink>(); break;
            // The finished sink stays, and through Without<AudioSink> it keeps the sound from
            // starting again.
            case PlaybackMode::Once:
            case PlaybackMode::Loop: break;
        }
    }
}

}  // namespace engine
