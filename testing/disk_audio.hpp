#pragma once
// Helpers for tests that run SDL's disk audio driver (SDL_AUDIODRIVER=disk).

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace testing_sound {

// Waits for the audio thread to reach a point; the limit only guards against a hang.
template <class Done>
void wait_for(Done done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        ASSERT_LT(std::chrono::steady_clock::now(), limit);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The float samples the disk driver wrote (read after the device is closed, which flushes them).
inline std::vector<float> read_disk_output(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> raw{std::istreambuf_iterator<char>(in), {}};
    std::vector<float> samples(raw.size() / sizeof(float));
    std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
    return samples;
}

}  // namespace testing_sound
