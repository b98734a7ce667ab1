#include "engine/audio/mixer.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace engine::audio {

// A streamed voice's decoded samples: the decoder thread writes ahead, the audio thread reads.
class StreamRing {
public:
    StreamRing(Mp3Stream stream, bool loop)
        : stream_(std::move(stream)), loop_(loop), ring_(Mixer::kChannels * Mixer::kStreamAheadFrames) {}

    // Decoder side (one thread at a time): decodes into the free part of the ring.
    void fill() {
        if (ended_.load(std::memory_order_relaxed)) return;
        const std::uint64_t read = read_.load(std::memory_order_acquire);
        std::uint64_t written = written_.load(std::memory_order_relaxed);
        std::size_t space = Mixer::kStreamAheadFrames - static_cast<std::size_t>(written - read);
        bool empty_pass = false;
        while (space > 0) {
            const std::size_t at = static_cast<std::size_t>(written % Mixer::kStreamAheadFrames);
            const std::size_t want = std::min(space, Mixer::kStreamAheadFrames - at);  // up to the wrap
            const std::size_t got = stream_.read(ring_.data() + Mixer::kChannels * at, want);
            written += got;
            space -= got;
            written_.store(written, std::memory_order_release);
            if (got == want) {
                empty_pass = false;
                continue;
            }
            // The end of the stream: a loop starts over, unless a whole pass gave nothing.
            if (!loop_ || (got == 0 && empty_pass)) {
                ended_.store(true, std::memory_order_release);
                return;
            }
            empty_pass = got == 0;
            stream_.rewind();
        }
    }
    // Decoder side: whether there is nothing left to do for now.
    bool full_or_ended() const {
        return ended_.load(std::memory_order_acquire) ||
               written_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire) ==
                   Mixer::kStreamAheadFrames;
    }

    // Audio side: copies up to `frames` frames; `ended` tells whether fewer means the end.
    std::size_t read(float* out, std::size_t frames, bool& ended) {
        ended = ended_.load(std::memory_order_acquire);  // before the count: an end seen covers it
        const std::uint64_t written = written_.load(std::memory_order_acquire);
        std::uint64_t read = read_.load(std::memory_order_relaxed);
        const std::size_t n = std::min<std::size_t>(frames, static_cast<std::size_t>(written - read));
        for (std::size_t done = 0; done < n;) {
            const std::size_t at = static_cast<std::size_t>(read % Mixer::kStreamAheadFrames);
            const std::size_t part = std::min(n - done, Mixer::kStreamAheadFrames - at);
            std::copy_n(ring_.data() + Mixer::kChannels * at, Mixer::kChannels * part, out + Mixer::kChannels * done);
            done += part;
            read += part;
        }
        read_.store(read, std::memory_order_release);
        return n;
    }

    std::atomic<bool> abandoned{false};  // the voice is gone: the decoder drops the ring

private:
    Mp3Stream stream_;
    bool loop_;
    std::vector<float> ring_;
    std::atomic<std::uint64_t> written_{0}, read_{0};  // in frames, never wrapping
    std::atomic<bool> ended_{false};
};

// The thread that keeps every stream decoded ahead.
class StreamDecoder {
public:
    StreamDecoder() : thread_([this] { run(); }) {}
    ~StreamDecoder() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void add(std::shared_ptr<StreamRing> ring) {
        {
            std::lock_guard lock(mutex_);
            rings_.push_back(std::move(ring));
        }
        wake_.notify_all();
    }
    bool all_ahead() const {
        std::lock_guard lock(mutex_);
        return std::all_of(rings_.begin(), rings_.end(),
                           [](const auto& r) { return r->abandoned.load() || r->full_or_ended(); });
    }

private:
    void run() {
        std::vector<std::shared_ptr<StreamRing>> rings;
        std::unique_lock lock(mutex_);
        while (!quit_) {
            std::erase_if(rings_, [](const auto& r) { return r->abandoned.load(); });
            rings = rings_;
            lock.unlock();
            for (auto& r : rings) r->fill();
            rings.clear();
            lock.lock();
            // A buffer of 1024 frames lasts 23 ms; waking every 5 ms keeps rings near full.
            wake_.wait_for(lock, std::chrono::milliseconds(5));
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::shared_ptr<StreamRing>> rings_;
    bool quit_ = false;
    std::thread thread_;
};

struct Mixer::Voice {
    VoiceHandle control;
    bool loop = false;
    float volume = 0.0f;  // the volume the last buffer ended at
    bool started = false;
    DecodedSamples samples;
    std::size_t position = 0;  // in frames, for decoded samples
    std::shared_ptr<StreamRing> stream;

    // Fills `out` with up to `frames` frames; fewer means the voice has ended. Streams that are
    // behind give silence and count the gap.
    std::size_t render(float* out, std::size_t frames, std::atomic<std::uint64_t>& underruns) {
        if (stream) {
            bool ended = false;
            const std::size_t got = stream->read(out, frames, ended);
            if (got == frames || ended) return got;
            std::fill_n(out + kChannels * got, kChannels * (frames - got), 0.0f);
            underruns += frames - got;
            return frames;
        }
        std::size_t produced = 0;
        bool empty_pass = false;
        while (produced < frames && samples) {
            const std::size_t total = samples->size() / kChannels;
            const std::size_t got = std::min(frames - produced, total - std::min(position, total));
            std::copy_n(samples->data() + kChannels * position, kChannels * got, out + kChannels * produced);
            position += got;
            produced += got;
            if (produced == frames || !loop) break;
            // A looping voice starts over; samples that give nothing twice would loop forever.
            if (got == 0 && empty_pass) break;
            empty_pass = got == 0;
            position = 0;
        }
        return produced;
    }
};

Mixer::Mixer(int rate) : rate_(rate) {}

Mixer::~Mixer() {
    // The audio thread has stopped (the device closes first): free everything it held.
    decoder_.reset();
    Voice* v = nullptr;
    while (starts_.pop(v)) delete v;
    while (retired_.pop(v)) delete v;
    for (std::size_t i = 0; i < active_n_; ++i) delete active_[i];
}

void Mixer::collect() {
    std::lock_guard lock(producer_mutex_);
    Voice* v = nullptr;
    while (retired_.pop(v)) {
        if (v->stream) v->stream->abandoned = true;
        delete v;
        --outstanding_;
    }
}

VoiceHandle Mixer::play(const VoiceSource& source, bool loop, float volume) {
    collect();
    auto voice = std::make_unique<Voice>();
    voice->control = std::make_shared<VoiceControl>();
    voice->control->volume = volume;
    voice->loop = loop;
    if (const auto* samples = std::get_if<DecodedSamples>(&source)) {
        voice->samples = *samples;
    } else if (auto opened = Mp3Stream::open(std::get<EncodedBytes>(source), rate_);
               std::holds_alternative<Mp3Stream>(opened)) {
        voice->stream = std::make_shared<StreamRing>(std::move(std::get<Mp3Stream>(opened)), loop);
        voice->stream->fill();  // the first buffers are ready before the voice starts
    }
    VoiceHandle handle = voice->control;
    std::lock_guard lock(producer_mutex_);
    // The outbox holds every voice not yet freed, so it can never overflow.
    if (outstanding_ >= kQueueCapacity - 1 || (!voice->samples && !voice->stream)) {
        handle->finished = true;
        return handle;
    }
    if (voice->stream) {
        if (!decoder_) decoder_ = std::make_unique<StreamDecoder>();
        decoder_->add(voice->stream);
    }
    ++outstanding_;
    starts_.push(voice.release());
    return handle;
}

std::size_t Mixer::voice_count() const { return starts_.size() + active_count_.load(); }

void Mixer::wait_for_streams() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(producer_mutex_);
            if (!decoder_ || decoder_->all_ahead()) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void Mixer::retire(Voice* voice) {
    voice->control->ended_at = frames_mixed_.load(std::memory_order_relaxed);
    voice->control->finished = true;
    retired_.push(voice);  // cannot fail: see play()
}

void Mixer::mix(float* out, std::size_t frames) {
    for (Voice* v = nullptr; starts_.pop(v);) {
        if (active_n_ == kMaxVoices)
            retire(v);
        else
            active_[active_n_++] = v;
    }
    std::fill_n(out, kChannels * frames, 0.0f);
    const std::uint64_t start = frames_mixed_.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < active_n_;) {
        Voice& voice = *active_[i];
        bool ended = voice.control->stop.load();
        if (!ended) {
            if (!voice.started) voice.control->started_at = start;
            // Volume changes ramp over one buffer, so a change never clicks.
            // The first buffer plays at the volume set by then.
            const float target = voice.control->volume.load();
            const float to = target > 0.0f ? target : 0.0f;  // also NaN
            const float from = voice.started ? voice.volume : to;
            voice.started = true;
            const float step = frames > 0 ? (to - from) / static_cast<float>(frames) : 0.0f;
            for (std::size_t done = 0; done < frames && !ended;) {
                const std::size_t want = std::min(kChunkFrames, frames - done);
                const std::size_t got = voice.render(scratch_.data(), want, underruns_);
                float* dst = out + kChannels * done;
                for (std::size_t f = 0; f < got; ++f) {
                    const float gain = from + step * static_cast<float>(done + f + 1);
                    dst[kChannels * f] += scratch_[kChannels * f] * gain;
                    dst[kChannels * f + 1] += scratch_[kChannels * f + 1] * gain;
                }
                done += got;
                ended = got < want;
            }
            voice.volume = to;
        }
        if (ended) {
            retire(&voice);
            active_[i] = active_[--active_n_];  // order among voices does not matter to a sum
        } else {
            ++i;
        }
    }
    for (std::size_t i = 0; i < kChannels * frames; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
    active_count_ = active_n_;
    frames_mixed_ += frames;
}

}  // namespace engine::audio
