#pragma once
// Software mixer: any number of voices summed into interleaved stereo float, fed to an audio device.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

#include "engine/audio/mp3.hpp"

namespace engine::audio {

// Decoded samples (interleaved stereo at the mixer's rate), shared by every voice that plays them.
using DecodedSamples = std::shared_ptr<const std::vector<float>>;

// What a voice plays: samples decoded once, or encoded bytes decoded while playing.
using VoiceSource = std::variant<DecodedSamples, EncodedBytes>;

// The main thread's side of a playing voice; the audio thread reads it every buffer.
struct VoiceControl {
    std::atomic<float> volume{1.0f};
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
};

using VoiceHandle = std::shared_ptr<VoiceControl>;

class Mixer {
public:
    static constexpr int kChannels = 2;

    explicit Mixer(int rate);
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;
    ~Mixer();

    int rate() const { return rate_; }

    // Starts a voice from the next mixed buffer on. A looping voice plays until stopped; a voice
    // played once marks itself finished at its end. A streamed source that cannot be decoded
    // gives a voice that finishes at once.
    VoiceHandle play(const VoiceSource& source, bool loop, float volume);

    // Audio thread: overwrites `out` with `frames` stereo frames of the current voices.
    void mix(float* out, std::size_t frames);

    // Frames mixed so far (a position on the output's time line).
    std::uint64_t frames_mixed() const { return frames_mixed_.load(); }
    // Voices currently held by the audio thread, and those waiting to join.
    std::size_t voice_count() const;

private:
    struct Voice;

    int rate_;
    mutable std::mutex pending_mutex_;
    std::vector<std::unique_ptr<Voice>> pending_;  // guarded by pending_mutex_
    std::vector<std::unique_ptr<Voice>> active_;   // audio thread only
    std::atomic<std::size_t> active_count_{0};
    std::vector<float> scratch_;                   // audio thread only
    std::atomic<std::uint64_t> frames_mixed_{0};
};

}  // namespace engine::audio
