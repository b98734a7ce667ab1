// Runs with SDL_AUDIODRIVER=disk: the device writes every mixed buffer to SDL_DISKAUDIOFILE.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/audio/device.hpp"
#include "testing/disk_audio.hpp"
#include "testing/sound_fixtures.hpp"

namespace fs = std::filesystem;
using namespace engine::audio;
using testing_sound::wait_for;

namespace {

class DiskDevice : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) / ("disk_audio_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        output_ = dir_ / "out.raw";
        ::setenv("SDL_DISKAUDIOFILE", output_.c_str(), 1);
        testing_sound::make_tone(dir_ / "tone.mp3", 0.3);
        auto opened = AudioDevice::open();
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<AudioDevice>>(opened)) << std::get<std::string>(opened);
        device_ = std::move(std::get<std::unique_ptr<AudioDevice>>(opened));
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Closes the device (which flushes the file) and reads what it wrote.
    std::vector<float> close_and_read() {
        device_.reset();
        return testing_sound::read_disk_output(output_);
    }

    fs::path dir_, output_;
    std::unique_ptr<AudioDevice> device_;
};

TEST_F(DiskDevice, APlayedSoundReachesTheOutputAtItsVolume) {
    auto bytes = testing_sound::read_bytes(dir_ / "tone.mp3");
    auto decoded = std::get<std::vector<float>>(decode_mp3(bytes, AudioDevice::kRate));
    Mixer& mixer = device_->mixer();
    auto voice = mixer.play(std::make_shared<const std::vector<float>>(decoded), false, 0.5f);
    wait_for([&] { return voice->finished.load(); });
    const auto end = mixer.frames_mixed();
    wait_for([&] { return mixer.frames_mixed() > end + 2048; });
    auto written = close_and_read();

    auto first = std::find_if(written.begin(), written.end(), [](float s) { return s != 0.0f; });
    ASSERT_NE(first, written.end());
    // The voice starts on a buffer boundary, so count back to it from the first sound.
    auto at = static_cast<std::size_t>(first - written.begin());
    std::size_t lead = 0;
    while (lead < decoded.size() && decoded[lead] == 0.0f) ++lead;
    ASSERT_GE(at, lead);
    at -= lead;
    ASSERT_LE(at + decoded.size(), written.size());
    for (std::size_t i = 0; i < decoded.size(); ++i)
        ASSERT_EQ(written[at + i], decoded[i] * 0.5f) << "sample " << i;
    EXPECT_TRUE(std::all_of(written.begin() + static_cast<std::ptrdiff_t>(at + decoded.size()), written.end(),
                            [](float s) { return s == 0.0f; }));
}

TEST_F(DiskDevice, AStoppedLoopGoesSilentAtOnce) {
    auto bytes = testing_sound::read_bytes(dir_ / "tone.mp3");
    auto decoded = std::get<std::vector<float>>(decode_mp3(bytes, AudioDevice::kRate));
    Mixer& mixer = device_->mixer();
    auto voice = mixer.play(EncodedBytes(bytes), true, 1.0f);
    wait_for([&] { return voice->started_at.load() != UINT64_MAX; });
    const std::uint64_t started_at = voice->started_at.load();
    // Past one whole play of the 0.3 s tone, so the loop has started over.
    wait_for([&] { return mixer.frames_mixed() > started_at + 20000; });
    voice->stop = true;
    wait_for([&] { return voice->finished.load(); });
    // The buffer in which the mixer saw the stop began here; from it on the voice adds nothing.
    const std::uint64_t stopped_at = voice->ended_at.load();
    ASSERT_GE(stopped_at, started_at + 20000);
    wait_for([&] { return mixer.frames_mixed() > stopped_at + 4096; });
    auto written = close_and_read();

    // The driver may write silence before the first mixed buffer: align the file on the voice's
    // first sound, which is the decoded stream's first sound.
    std::size_t lead = 0;
    while (lead < decoded.size() && decoded[lead] == 0.0f) ++lead;
    auto first = std::find_if(written.begin(), written.end(), [](float s) { return s != 0.0f; });
    ASSERT_NE(first, written.end());
    const std::size_t first_sample = static_cast<std::size_t>(first - written.begin());
    ASSERT_GE(first_sample, 2 * started_at + lead);
    const std::size_t offset = first_sample - (2 * started_at + lead);  // samples of leading silence
    ASSERT_GT(written.size(), offset + 2 * (stopped_at + 4096));
    const auto at = [&](std::uint64_t frame) { return written.begin() + static_cast<std::ptrdiff_t>(offset + 2 * frame); };
    EXPECT_GT(std::count_if(at(started_at + 14000), at(stopped_at), [](float s) { return s != 0.0f; }), 1000);
    EXPECT_TRUE(std::all_of(at(stopped_at), written.end(), [](float s) { return s == 0.0f; }));
}

}  // namespace
