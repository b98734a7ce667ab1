#include "engine/audio/mixer.hpp"

#include <algorithm>
#include <optional>

namespace engine::audio {

struct Mixer::Voice {
    VoiceHandle control;
    bool loop = false;
    float volume = 0.0f;  // the volume the last buffer ended at
    bool started = false;
    DecodedSamples samples;
    std::size_t position = 0;  // in frames, for decoded samples
    std::optional<Mp3Stream> stream;

    // Fills `out` with up to `frames` frames; fewer means the voice has ended.
    std::size_t render(float* out, std::size_t frames) {
        std::size_t produced = 0;
        bool empty_pass = false;
        while (produced < frames) {
            std::size_t got = 0;
            if (stream) {
                got = stream->read(out + kChannels * produced, frames - produced);
            } else if (samples) {
                const std::size_t total = samples->size() / kChannels;
                got = std::min(frames - produced, total - std::min(position, total));
                std::copy_n(samples->data() + kChannels * position, kChannels * got, out + kChannels * produced);
                position += got;
            }
            produced += got;
            if (produced == frames || !loop) break;
            // A looping voice starts over; a source that gives nothing twice would loop forever.
            if (got == 0 && empty_pass) break;
            empty_pass = got == 0;
            if (stream) stream->rewind();
            position = 0;
        }
        return produced;
    }
};

Mixer::Mixer(int rate) : rate_(rate) {}
Mixer::~Mixer() = default;

VoiceHandle Mixer::play(const VoiceSource& source, bool loop, float volume) {
    auto voice = std::make_unique<Voice>();
    voice->control = std::make_shared<VoiceControl>();
    voice->control->volume = volume;
    voice->loop = loop;
    if (const auto* samples = std::get_if<DecodedSamples>(&source)) {
        voice->samples = *samples;
    } else if (auto opened = Mp3Stream::open(std::get<EncodedBytes>(source), rate_);
               std::holds_alternative<Mp3Stream>(opened)) {
        voice->stream.emplace(std::move(std::get<Mp3Stream>(opened)));
    }
    VoiceHandle handle = voice->control;
    std::lock_guard lock(pending_mutex_);
    pending_.push_back(std::move(voice));
    return handle;
}

std::size_t Mixer::voice_count() const {
    std::lock_guard lock(pending_mutex_);
    return pending_.size() + active_count_.load();
}

void Mixer::mix(float* out, std::size_t frames) {
    {
        std::lock_guard lock(pending_mutex_);
        for (auto& voice : pending_) active_.push_back(std::move(voice));
        pending_.clear();
        active_count_ = active_.size();
    }
    std::fill_n(out, kChannels * frames, 0.0f);
    scratch_.resize(kChannels * frames);
    for (auto it = active_.begin(); it != active_.end();) {
        Voice& voice = **it;
        if (voice.control->stop.load()) {
            voice.control->finished = true;
            it = active_.erase(it);
            continue;
        }
        const std::size_t got = voice.render(scratch_.data(), frames);
        // Volume changes ramp over one buffer, so a change never clicks.
        // The first buffer plays at the volume set by then.
        const float to = std::max(0.0f, voice.control->volume.load());
        const float from = voice.started ? voice.volume : to;
        voice.started = true;
        const float step = frames > 0 ? (to - from) / static_cast<float>(frames) : 0.0f;
        for (std::size_t f = 0; f < got; ++f) {
            const float gain = from + step * static_cast<float>(f + 1);
            out[kChannels * f] += scratch_[kChannels * f] * gain;
            out[kChannels * f + 1] += scratch_[kChannels * f + 1] * gain;
        }
        voice.volume = to;
        if (got < frames) {
            voice.control->finished = true;
            it = active_.erase(it);
        } else {
            ++it;
        }
    }
    for (std::size_t i = 0; i < kChannels * frames; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
    active_count_ = active_.size();
    frames_mixed_ += frames;
}

}  // namespace engine::audio
