// The audio callback: one 1024-frame buffer of 32 looping voices, its mean and its worst case, against
// summing 32 plain buffers of the same size in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "engine/audio/mixer.hpp"

using namespace engine::audio;

namespace {

constexpr std::size_t kFrames = 1024;
constexpr int kVoices = 32;

std::vector<float> tone(std::size_t frames, float hz) {
    std::vector<float> s(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const float v = 0.1f * std::sin(6.2831853f * hz * static_cast<float>(i) / 44100.0f);
        s[2 * i] = s[2 * i + 1] = v;
    }
    return s;
}

// Baseline: what any mixer must do at least, a gain and a sum per voice.
void BM_SumPlainBuffers(benchmark::State& state) {
    std::vector<std::vector<float>> inputs;
    for (int v = 0; v < kVoices; ++v) inputs.push_back(tone(kFrames, 220.0f + 10.0f * static_cast<float>(v)));
    std::vector<float> out(2 * kFrames);
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), 0.0f);
        for (const auto& in : inputs)
            for (std::size_t i = 0; i < out.size(); ++i) out[i] += in[i] * 0.5f;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SumPlainBuffers);

void BM_MixerCallback32Voices(benchmark::State& state) {
    Mixer mixer(44100);
    auto effect = std::make_shared<const std::vector<float>>(tone(44100, 330.0f));
    std::vector<VoiceHandle> voices;
    for (int v = 0; v < kVoices; ++v) voices.push_back(mixer.play(effect, true, 0.5f));
    std::vector<float> out(2 * kFrames);
    mixer.mix(out.data(), kFrames);  // the voices join
    double worst_ns = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        mixer.mix(out.data(), kFrames);
        const auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        worst_ns = std::max(worst_ns, ns);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["worst_us"] = worst_ns / 1000.0;
    state.counters["budget_us"] = 1e6 * static_cast<double>(kFrames) / 44100.0;  // one buffer's play time
}
BENCHMARK(BM_MixerCallback32Voices);

}  // namespace
