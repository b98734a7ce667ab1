// The music through a real audio device (SDL's disk driver): audible at the music volume, silent at 0.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "client/ecs/audio.hpp"
#include "client/ecs/music.hpp"
#include "client/settings.hpp"
#include "engine/app/testing.hpp"
#include "engine/audio/audio.hpp"
#include "testing/disk_audio.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_sound::wait_for;

class MusicSound : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) / ("music_sound_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        output_ = dir_ / "out.raw";
        ::setenv("SDL_DISKAUDIOFILE", output_.c_str(), 1);
        app_.emplace(engine::testing::headless_app());
        app_->add_plugins(engine::AudioPlugin{false}, client::ecs::audio::AudioVolumePlugin{},
                          client::ecs::music::MusicPlugin{});
        world().resource_mut<engine::AudioOutput>().adopt_opened();  // the device opens on its own thread
        ASSERT_NE(world().resource<engine::AudioOutput>().device, nullptr);
        // Every track is a steady tone of 0.25, long enough to outlast the test.
        auto tone = std::make_shared<const std::vector<float>>(2 * 48000 * 60, 0.25F);
        auto handle = world().resource_mut<engine::Assets<engine::AudioSource>>().add(engine::AudioSource{tone});
        client::assets::AudioAssets audio;
        for (auto* h : {&audio.silent_horizons, &audio.endless_voyage, &audio.celestial_drift_v2, &audio.ethereal_void,
                        &audio.celestial_drift_v3, &audio.galactic_conquest, &audio.beyond_the_stars})
            *h = handle;
        world().insert_resource(audio);
        world().insert_resource(client::settings::Settings{0.5F, 1.0F});
    }
    void TearDown() override { fs::remove_all(dir_); }

    engine::World& world() { return app_->world(); }
    engine::audio::Mixer& mixer() { return world().resource_mut<engine::AudioOutput>().device->mixer(); }
    // Frames of zero length: the music neither fades nor ends while the device plays.
    void still_frame() { app_->update(engine::Duration{}); }
    std::vector<float> close_and_read() {
        world().resource_mut<engine::AudioOutput>().device.reset();
        return testing_sound::read_disk_output(output_);
    }

    fs::path dir_, output_;
    std::optional<engine::App> app_;
};

TEST_F(MusicSound, PlaysAtTheMusicVolumeAndIsSilentAtZero) {
    still_frame();  // handle_music spawns the track
    still_frame();  // its sink appears and apply_volume sets 0.2 x 0.5
    const auto audible_from = mixer().frames_mixed();
    wait_for([&] { return mixer().frames_mixed() > audible_from + 8192; });
    world().resource_mut<client::settings::Settings>().music = 0.0F;
    still_frame();
    const auto silent_from = mixer().frames_mixed();
    wait_for([&] { return mixer().frames_mixed() > silent_from + 8192; });
    auto written = close_and_read();
    ASSERT_GT(written.size(), 2 * (silent_from + 8192));
    const float expected = 0.25F * 0.2F * 0.5F;
    const auto audible = written.begin() + static_cast<std::ptrdiff_t>(2 * audible_from);
    const auto silent_mark = written.begin() + static_cast<std::ptrdiff_t>(2 * silent_from);
    // The volume reaches the mixer from its next buffer on: allow one buffer each side.
    const auto count_at = [&](auto from, auto to, float v) {
        return std::count_if(from, to, [v](float s) { return std::abs(s - v) < 1e-6F; });
    };
    EXPECT_GT(count_at(audible, silent_mark, expected), 2 * 4096) << "music audible at its volume";
    EXPECT_TRUE(std::all_of(written.begin(), written.end(), [&](float s) { return s <= expected + 1e-6F; }));
    const auto late = silent_mark + 2 * 4096;
    ASSERT_LT(late, written.end());
    EXPECT_TRUE(std::all_of(late, written.end(), [](float s) { return s == 0.0F; })) << "silent at 0";
}

}  // namespace
