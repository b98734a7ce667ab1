#pragma once
// An SDL audio output device driven by a Mixer on SDL's audio thread.

#include <memory>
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
