#pragma once
// Software mixer: any number of voices summed into interleaved stereo float, fed to an audio device.
//
// mix() runs on the device's real-time thread: it takes no lock, allocates nothing, frees nothing
// and decodes nothing. New voices reach it through a bounded lock-free queue; voices it is done
// with go back through another, to be freed by the next play() or collect(). A streamed source is
// decoded ahead on the mixer's decoder thread into a ring buffer that mix() only copies from.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

#include "engine/audio/mp3.hpp"
#include "engine/audio/spsc.hpp"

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
    // Where the voice's first and last contributing buffers began, in frames mixed
    // (UINT64_MAX until then). A voice that ends mid-buffer ended in the buffer starting there.
    std::atomic<std::uint64_t> started_at{UINT64_MAX};
    std::atomic<std::uint64_t> ended_at{UINT64_MAX};
};

using VoiceHandle = std::shared_ptr<VoiceControl>;

class StreamDecoder;

class Mixer {
public:
    static constexpr int kChannels = 2;
    static constexpr std::size_t kMaxVoices = 128;         // voices mixed at once; more end at once
    static constexpr std::size_t kStreamAheadFrames = 65536;  // a streamed voice's ring (about 1.5 s)

    explicit Mixer(int rate);
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;
    ~Mixer();

    int rate() const { return rate_; }

    // Starts a voice from the next mixed buffer on. A looping voice plays until stopped; a voice
    // played once marks itself finished at its end. A streamed source that cannot be decoded
    // gives a voice that finishes at once. Any thread but the audio thread.
    VoiceHandle play(const VoiceSource& source, bool loop, float volume);
    // Frees the voices the audio thread is done with (play() does this too).
    void collect();

    // Audio thread: overwrites `out` with `frames` stereo frames of the current voices.
    void mix(float* out, std::size_t frames);

    // Frames mixed so far (a position on the output's time line).
    std::uint64_t frames_mixed() const { return frames_mixed_.load(); }
    // Voices currently held by the audio thread, and those waiting to join.
    std::size_t voice_count() const;
    // Frames of streamed voices that were not decoded in time and played as silence.
    std::uint64_t underrun_frames() const { return underruns_.load(); }
    // Blocks until every stream is decoded as far ahead as its ring holds (or to its end): tests
    // that mix faster than real time call it between buffers.
    void wait_for_streams() const;

private:
    struct Voice;
    static constexpr std::size_t kChunkFrames = 1024;
    static constexpr std::size_t kQueueCapacity = 512;

    void retire(Voice* voice);

    int rate_;
    // Producers (play, collect) among themselves; mix() never takes it.
    mutable std::mutex producer_mutex_;
    std::size_t outstanding_ = 0;  // voices made and not yet freed; guarded by producer_mutex_
    SpscQueue<Voice*> starts_{kQueueCapacity};
    SpscQueue<Voice*> retired_{kQueueCapacity};
    std::array<Voice*, kMaxVoices> active_{};  // audio thread only
    std::size_t active_n_ = 0;                 // audio thread only
    std::atomic<std::size_t> active_count_{0};
    std::array<float, kChannels * kChunkFrames> scratch_{};  // audio thread only
    std::atomic<std::uint64_t> frames_mixed_{0};
    std::atomic<std::uint64_t> underruns_{0};
    std::unique_ptr<StreamDecoder> decoder_;
};

}  // namespace engine::audio
