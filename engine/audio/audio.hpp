#pragma once
// Sound entities: an AudioPlayer with PlaybackSettings plays its source through the mixer; the
// AudioSink added when playback starts controls it, and despawning the entity stops it.
//
//   commands.spawn(AudioPlayer{sounds.click}, PlaybackSettings::despawn().with_volume(0.0f));
//   void apply(Query<Mut<AudioSink>, Added<AudioSink>> q) { for (auto [s] : q) s.get_mut().set_volume(0.5f); }

#include <future>
#include <memory>
#include <string>
#include <variant>

#include "engine/app/app.hpp"
#include "engine/audio/device.hpp"
#include "engine/audio/source.hpp"
#include "engine/ecs/assets.hpp"
#include "engine/ecs/system.hpp"

namespace engine {

// The sound an entity plays.
struct AudioPlayer {
    Handle<AudioSource> source;
};

enum class PlaybackMode {
    Once,     // play to the end; the entity and its sink stay
    Loop,     // play until the entity is despawned
    Despawn,  // play to the end, then despawn the entity (with its descendants)
    Remove,   // play to the end, then remove the player, its settings and its sink
};

// How an AudioPlayer plays; its volume is the sink's volume until the sink is told otherwise.
struct PlaybackSettings {
    PlaybackMode mode = PlaybackMode::Once;
    float volume = 1.0f;

    static PlaybackSettings once() { return {PlaybackMode::Once}; }
    static PlaybackSettings loop() { return {PlaybackMode::Loop}; }
    static PlaybackSettings despawn() { return {PlaybackMode::Despawn}; }
    static PlaybackSettings remove() { return {PlaybackMode::Remove}; }
    PlaybackSettings with_volume(float v) const { return {mode, v}; }
};

// The playing sound of an entity, added in the frame its playback starts. Copies share the
// voice; when the last copy goes (the entity despawned, the component removed) the sound stops.
class AudioSink {
public:
    explicit AudioSink(audio::VoiceHandle voice);

    // A linear factor (negative counts as 0), effective from the next mixed buffer.
    void set_volume(float volume) { voice_->volume = volume; }
    float volume() const { return voice_->volume; }
    bool finished() const { return voice_->finished; }
    // Stands in for the end of the sound where no mixer plays it (headless tests).
    void simulate_finish() { voice_->finished = true; }

private:
    struct Owner {
        explicit Owner(audio::VoiceHandle v) : voice(std::move(v)) {}
        Owner(const Owner&) = delete;
        Owner& operator=(const Owner&) = delete;
        ~Owner() { voice->stop = true; }
        audio::VoiceHandle voice;
    };
    audio::VoiceHandle voice_;
    std::shared_ptr<Owner> owner_;
};

namespace audio {
// The outcome of opening a device: the device, or why there is none. A record rather than the
// variant that open_started() returns: GCC 12 at -O3 falsely warns (-Wfree-nonheap-object) about
// the variant's moved-from temporary inside std::async's result setter. (In this namespace, not
// in AudioOutput, so that argument lookup for std::future's internals stays out of `engine`.)
struct OpenedDevice {
    std::unique_ptr<AudioDevice> device;
    std::string error;
    OpenedDevice() = default;
    OpenedDevice(std::variant<std::unique_ptr<AudioDevice>, std::string> result);  // NOLINT: implicit
};
}  // namespace audio

// The audio output: a real device, or a simulated one whose sinks play nothing (headless).
// Without either (no device could be opened) sound entities get no sink. A device may still be
// opening on its own thread (opening a driver can take long); sinks wait until it is there.
struct AudioOutput {
    using Opened = audio::OpenedDevice;

    std::unique_ptr<audio::AudioDevice> device;
    bool simulated = false;
    std::future<Opened> opening;
    bool subsystem_pending = false;  // started for `opening`; stopped here if the open fails

    // Starts opening the default device on its own thread; `adopt_opened` takes it once ready.
    static AudioOutput open_device_async();
    // Opens the default device and waits for it, or logs why there is none.
    static AudioOutput open_device();
    static AudioOutput simulate() { return AudioOutput{nullptr, true, {}}; }

    bool opened_and_waiting() const;
    // Waits for a device being opened and takes it, or logs why there is none.
    void adopt_opened();
};

// Plays sound entities: the output (a device, or a simulated one for headless use) and the
// PostUpdate systems that start and end playback; registers the sound store and its loader (mp3).
struct AudioPlugin {
    bool simulated = false;
    void build(App& app) const;
};

// PostUpdate: takes the device opened on its own thread into the output once it is ready.
void adopt_opened_audio_device(ResMut<AudioOutput> output);
// PostUpdate: starts every AudioPlayer without a sink whose source has loaded, adding its AudioSink.
void start_audio_playback(Commands commands, Res<Assets<AudioSource>> sources, Res<AudioOutput> output,
                          Query<Entity, const AudioPlayer, Opt<const PlaybackSettings>, Without<AudioSink>> players);
// PostUpdate: despawns, or strips, the entities whose sounds played to their end.
void finish_audio_playback(Commands commands, Query<Entity, const AudioSink, Opt<const PlaybackSettings>> sinks);

}  // namespace engine
