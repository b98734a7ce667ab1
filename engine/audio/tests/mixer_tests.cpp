/*
 * Checks the mixer by calling mix() in place of an audio device and comparing the samples and the
 * voice handles' flags with what is expected. Some tests use constant or tiny hand-made buffers,
 * so the sums can be worked out by hand; the Mp3 fixture makes encoded tones and holds streamed
 * playback against decode_mp3(). Volume and stop changes made between two mix() calls show up in
 * the second one's buffer. Streams are decoded on another thread, so tests that compare whole
 * streams call wait_for_streams() before each buffer.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "engine/audio/mixer.hpp"
#include "testing/sound_fixtures.hpp"

namespace fs = std::filesystem;
using namespace engine::audio;

namespace {

// Both channels of every frame hold `value`, hence two samples per frame.
DecodedSamples constant(float value, std::size_t frames) {
    return std::make_shared<const std::vector<float>>(2 * frames, value);
}

std::vector<float> mix(Mixer& mixer, std::size_t frames) {
    std::vector<float> out(2 * frames);
    mixer.mix(out.data(), frames);
    return out;
}

TEST(Mixer, OverlappingVoicesAddUpAtTheirOwnVolumes) {
    Mixer mixer(44100);
    auto a = mixer.play(constant(0.25f, 1000), false, 1.0f);
    auto b = mixer.play(constant(0.5f, 300), false, 0.5f);
    auto out = mix(mixer, 512);
    EXPECT_FLOAT_EQ(out[0], 0.5f);        // 0.25 + 0.5 * 0.5
    // Frame 299 is the last one of b, and + 1 picks its right channel.
    EXPECT_FLOAT_EQ(out[2 * 299 + 1], 0.5f);
    EXPECT_FLOAT_EQ(out[2 * 300], 0.25f);  // b has ended
    EXPECT_TRUE(b->finished);
    EXPECT_FALSE(a->finished);
    // Voice a has 488 of its 1000 frames left, so it ends inside this second buffer.
    mix(mixer, 512);
    EXPECT_TRUE(a->finished);
    EXPECT_EQ(mixer.voice_count(), 0u);
    EXPECT_EQ(mixer.frames_mixed(), 1024u);
}

TEST(Mixer, VolumeChangesRampWithinOneBufferAndNeverGoNegative) {
    Mixer mixer(44100);
    auto voice = mixer.play(constant(1.0f, 10000), false, 1.0f);
    // Plays one buffer at full volume first, so that the ramp has a level to come down from.
    mix(mixer, 100);
    voice->volume = 0.0f;
    auto ramp = mix(mixer, 100);
    // A straight ramp from 1 to 0 over 100 frames moves by about 0.01 a frame, so the first sample
    // lies just below 1 and the last frame reaches 0.
    EXPECT_LT(ramp[0], 1.0f);
    EXPECT_GT(ramp[0], 0.9f);
    EXPECT_FLOAT_EQ(ramp[2 * 99], 0.0f);
    // Used as it stands, a negative volume would invert the wave and a NaN would spread through
    // the whole sum; both have to come out as silence.
    voice->volume = -3.0f;
    EXPECT_EQ(mix(mixer, 100)[50], 0.0f);
    voice->volume = NAN;
    EXPECT_EQ(mix(mixer, 100)[50], 0.0f);
}

TEST(Mixer, LoopingVoicesRepeatUntilStopped) {
    Mixer mixer(44100);
    auto samples = std::make_shared<const std::vector<float>>(std::vector<float>{0.1f, 0.1f, 0.2f, 0.2f, 0.3f, 0.3f});
    auto voice = mixer.play(samples, true, 1.0f);
    auto out = mix(mixer, 7);
    // Seven frames over a three-frame sound cross the loop point twice: frames 3 and 6 are 0.1
    // again.
    for (std::size_t f = 0; f < 7; ++f) EXPECT_FLOAT_EQ(out[2 * f], 0.1f * static_cast<float>(f % 3 + 1));
    voice->stop = true;
    // The stop takes effect from the first frame of the next buffer, with no fade; 4 frames are 8
    // samples.
    EXPECT_EQ(mix(mixer, 4), std::vector<float>(8, 0.0f));
    EXPECT_TRUE(voice->finished);

    // A looping voice over nothing ends instead of spinning.
    auto empty = mixer.play(std::make_shared<const std::vector<float>>(), true, 1.0f);
    mix(mixer, 4);
    EXPECT_TRUE(empty->finished);
}

TEST(Mixer, OutputIsClipped) {
    Mixer mixer(44100);
    // The three voices add up to 1.8, which must be held at 1.0. Their handles are dropped at
    // once, and the voices still play.
    for (int i = 0; i < 3; ++i) mixer.play(constant(0.6f, 10), false, 1.0f);
    EXPECT_FLOAT_EQ(mix(mixer, 10)[0], 1.0f);
}

// Gives each test its own tone files, in a directory named after the process id so that test
// processes running side by side do not share it.
class Mp3 : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) / ("mp3_" + std::to_string(::getpid()));
        testing_sound::make_tone(dir_ / "tone.mp3", 0.5);
        testing_sound::make_tone(dir_ / "mono.mp3", 0.5, 440, 1);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(Mp3, StreamedAndDecodedOnceGiveTheSameSamples) {
    auto bytes = testing_sound::read_bytes(dir_ / "tone.mp3");
    auto decoded = std::get<std::vector<float>>(decode_mp3(bytes, 44100));
    // 0.5 s plus at most a few frames of the encoder's padding.
    EXPECT_GE(decoded.size() / 2, 22050u);
    // An MPEG-1 Layer III frame holds 1152 samples per channel, so up to 25506 frames are accepted
    // for the half second of 22050.
    EXPECT_LE(decoded.size() / 2, 22050u + 3 * 1152);
    EXPECT_GT(*std::max_element(decoded.begin(), decoded.end()), 0.3f);

    Mixer mixer(44100);
    auto voice = mixer.play(EncodedBytes(bytes), false, 1.0f);
    std::vector<float> streamed;
    // Whole buffers are mixed until the voice reports its end, so the last one usually runs past
    // the track; that is why the tail is checked for silence below.
    while (!voice->finished) {
        mixer.wait_for_streams();  // mixing faster than real time: let the decoder keep ahead
        auto out = mix(mixer, 1000);
        streamed.insert(streamed.end(), out.begin(), out.end());
    }
    ASSERT_GE(streamed.size(), decoded.size());
    // Compared exactly, not approximately: at volume 1.0 streaming must not alter a single sample.
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), streamed.begin()));
    EXPECT_TRUE(std::all_of(streamed.begin() + static_cast<std::ptrdiff_t>(decoded.size()), streamed.end(),
                            [](float s) { return s == 0.0f; }));
    EXPECT_EQ(mixer.underrun_frames(), 0u);
}

TEST_F(Mp3, ALoopedStreamRepeatsSeamlessly) {
    auto bytes = testing_sound::read_bytes(dir_ / "tone.mp3");
    auto decoded = std::get<std::vector<float>>(decode_mp3(bytes, 44100));
    Mixer mixer(44100);
    auto voice = mixer.play(EncodedBytes(bytes), true, 1.0f);
    std::vector<float> streamed;
    // Sizes here count samples, not frames, so the extra 2000 is one more buffer of 1000 frames.
    while (streamed.size() < 3 * decoded.size() + 2000) {
        mixer.wait_for_streams();
        auto out = mix(mixer, 1000);
        streamed.insert(streamed.end(), out.begin(), out.end());
    }
    // Pass n must begin exactly at sample n * decoded.size(); a gap or a lost sample at a seam
    // would shift every later pass and fail the comparison.
    for (std::size_t pass = 0; pass < 3; ++pass)
        EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(),
                               streamed.begin() + static_cast<std::ptrdiff_t>(pass * decoded.size())))
            << "pass " << pass;
    EXPECT_FALSE(voice->finished);
    EXPECT_EQ(mixer.underrun_frames(), 0u);
}

// A device-like thread mixes in real time while the main thread is busy starting and stopping
// 32 voices over and over, with a looping stream beneath: the stream never falls behind.
TEST_F(Mp3, NoUnderrunWhileTheMainThreadIsBusyWith32Voices) {
    auto bytes = testing_sound::read_bytes(dir_ / "tone.mp3");
    auto effect = std::make_shared<const std::vector<float>>(std::get<std::vector<float>>(decode_mp3(bytes, 44100)));
    Mixer mixer(44100);
    auto music = mixer.play(EncodedBytes(bytes), true, 0.2f);
    constexpr std::size_t kBuffer = 1024;
    constexpr std::uint64_t kFrames = 2 * 44100;  // two seconds: past what the ring held at the start
    std::atomic<bool> done{false};
    std::thread device([&] {
        std::vector<float> out(2 * kBuffer);
        auto next = std::chrono::steady_clock::now();
        while (mixer.frames_mixed() < kFrames) {
            mixer.mix(out.data(), kBuffer);
            // 1024 frames last about 23.2 ms. Adding to the previous deadline, not to the current
            // time, keeps a late wake-up from slowing the overall pace.
            next += std::chrono::microseconds(kBuffer * 1'000'000 / 44100);
            std::this_thread::sleep_until(next);
        }
        done = true;
    });
    std::vector<VoiceHandle> voices;
    std::uint64_t spin = 0;
    while (!done) {
        // Even-numbered voices loop and odd ones play once, so voices leave the mixer both by
        // being stopped and by running out.
        for (int i = 0; i < 32; ++i) voices.push_back(mixer.play(effect, i % 2 == 0, 0.01f));
        for (int k = 0; k < 20000; ++k) spin = spin * 31 + static_cast<std::uint64_t>(k);  // busy work
        // Dropping a handle does not stop its voice, so the looping ones must be told to stop
        // before the handles are cleared.
        for (auto& v : voices) v->stop = true;
        voices.clear();
    }
    // The thread uses mixer and done by reference, so it has to end before they go out of scope.
    device.join();
    EXPECT_NE(spin, 1u);
    EXPECT_FALSE(music->finished);
    EXPECT_EQ(mixer.underrun_frames(), 0u);
}

TEST(Mixer, MoreVoicesThanItHoldsEndAtOnceAndTheRestPlay) {
    Mixer mixer(44100);
    std::vector<VoiceHandle> voices;
    // All 133 voices are queued before the first mix(), which can hold 128 and must end the other
    // 5. They loop, so none of the rest finishes by itself.
    for (std::size_t i = 0; i < Mixer::kMaxVoices + 5; ++i) voices.push_back(mixer.play(constant(0.001f, 100), true, 1.0f));
    mix(mixer, 10);
    std::size_t finished = 0;
    for (auto& v : voices) finished += v->finished ? 1 : 0;
    EXPECT_EQ(finished, 5u);
    EXPECT_EQ(mixer.voice_count(), Mixer::kMaxVoices);
    for (auto& v : voices) v->stop = true;
    mix(mixer, 10);
    mixer.collect();
    EXPECT_EQ(mixer.voice_count(), 0u);
}

TEST_F(Mp3, MonoAndOtherRatesComeOutAsStereoAtTheMixerRate) {
    auto mono = std::get<std::vector<float>>(decode_mp3(testing_sound::read_bytes(dir_ / "mono.mp3"), 44100));
    EXPECT_GE(mono.size() / 2, 22050u);
    EXPECT_LE(mono.size() / 2, 22050u + 3 * 1152);
    // Samples 2000 and 2001 are the left and right of frame 1000; a mono source must give the same
    // value in both.
    EXPECT_EQ(mono[2000], mono[2001]);
    auto resampled = std::get<std::vector<float>>(decode_mp3(testing_sound::read_bytes(dir_ / "tone.mp3"), 48000));
    EXPECT_GE(resampled.size() / 2, 24000u);
    // At 48000 Hz half a second is 24000 frames, and 1152 samples at 44100 Hz stretch to about
    // 1254.
    EXPECT_LE(resampled.size() / 2, 24000u + 3 * 1254);
}

TEST_F(Mp3, BytesWithoutAudioAreAnError) {
    // An MP3 frame header starts with a byte of all one bits, so a run of sevens cannot contain
    // one.
    auto junk = std::make_shared<const std::vector<std::uint8_t>>(4000, std::uint8_t{7});
    auto result = decode_mp3(junk, 44100);
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_EQ(std::get<std::string>(result), "Not an MP3 stream: no audio frame found");
    Mixer mixer(44100);
    auto voice = mixer.play(EncodedBytes(junk), true, 1.0f);
    // One buffer without waiting for the decoder must be enough to end the voice, even though it
    // was asked to loop.
    mix(mixer, 10);
    EXPECT_TRUE(voice->finished);
}

}  // namespace
