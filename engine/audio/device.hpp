#pragma once
// An SDL audio output device driven by a Mixer on SDL's audio thread.

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "engine/audio/mixer.hpp"

namespace engine::audio {

class AudioDevice {
public:
    static constexpr int kRate = 44100;

    // Opens the default output (SDL_AUDIODRIVER picks the driver, "disk" and "dummy" included)
    // and starts it; SDL's text when there is none.
    static std::variant<std::unique_ptr<AudioDevice>, std::string> open();

    // The two halves of open(), for opening on another thread: SDL's subsystem start and stop are
    // not thread-safe, so they stay on the main thread, while the slow driver probing of
    // open_started() may run anywhere. A device from open_started() stops the subsystem when
    // destroyed; after a failed open_started() the caller stops it.
    static std::optional<std::string> start_subsystem();
    static void stop_subsystem();
    static std::variant<std::unique_ptr<AudioDevice>, std::string> open_started();

    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;
    ~AudioDevice();

    Mixer& mixer() { return *mixer_; }

private:
    AudioDevice() = default;

    std::unique_ptr<Mixer> mixer_;
    bool subsystem_ = false;
    unsigned device_ = 0;
};

}  // namespace engine::audio
