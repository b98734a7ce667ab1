/*
 * Opens an SDL output whose callback pulls mixed buffers from the Mixer that the device owns. Each
 * successful start_subsystem() needs one matching stop: the destructor makes it for a device that
 * opened, the caller of open_started() for one that did not.
 */
#include "engine/audio/device.hpp"

#include <SDL.h>

namespace engine::audio {

std::optional<std::string> AudioDevice::start_subsystem() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return std::string("No audio: ") + SDL_GetError();
    return std::nullopt;
}

void AudioDevice::stop_subsystem() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

std::variant<std::unique_ptr<AudioDevice>, std::string> AudioDevice::open() {
    if (auto error = start_subsystem()) return *error;
    auto opened = open_started();
    if (std::holds_alternative<std::string>(opened)) stop_subsystem();
    return opened;
}

std::variant<std::unique_ptr<AudioDevice>, std::string> AudioDevice::open_started() {
    std::unique_ptr<AudioDevice> device(new AudioDevice());
    device->mixer_ = std::make_unique<Mixer>(kRate);
    SDL_AudioSpec want{};
    want.freq = kRate;
    want.format = AUDIO_F32SYS;
    want.channels = Mixer::kChannels;
    want.samples = 1024;
    want.userdata = device->mixer_.get();
    want.callback = [](void* mixer, Uint8* stream, int len) {
        // SDL counts bytes and mix() counts frames, so len is divided by the size of one frame.
        static_cast<Mixer*>(mixer)->mix(reinterpret_cast<float*>(stream),
                                        static_cast<std::size_t>(len) / (sizeof(float) * Mixer::kChannels));
    };
    // No changes allowed: SDL converts to whatever the hardware wants.
    SDL_AudioSpec have{};
    device->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device->device_ == 0) return std::string("No audio device: ") + SDL_GetError();
    // Set only once the open has succeeded: on the failure return above, the destructor must leave
    // the stop to the caller, or it would happen twice.
    device->subsystem_ = true;
    // SDL opens devices paused; the callback starts running from here.
    SDL_PauseAudioDevice(device->device_, 0);
    return device;
}

AudioDevice::~AudioDevice() {
    // Closing waits for a running callback, so the mixer outlives its last use.
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace engine::audio
