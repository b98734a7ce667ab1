// Sound entities over the simulated output, and over a real device with SDL's disk driver.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "engine/app/testing.hpp"
#include "engine/audio/audio.hpp"
#include "testing/disk_audio.hpp"
#include "testing/sound_fixtures.hpp"

namespace fs = std::filesystem;
using namespace engine;
using testing_sound::wait_for;

namespace {

// What a client's volume system does in the last stage: sets new sinks' volume.
struct NewSinks {
    std::vector<Entity> seen;
};
void set_new_sink_volume(ResMut<NewSinks> seen, Query<Entity, Mut<AudioSink>, Added<AudioSink>> sinks) {
    for (auto [entity, sink] : sinks) {
        sink.get_mut().set_volume(0.5f);
        seen.get_mut().seen.push_back(entity);
    }
}

// An app with the audio plugin and the client's volume system in the last stage.
App sound_app(bool simulated) {
    App app = engine::testing::headless_app();
    app.add_plugins(AudioPlugin{simulated});
    app.init_resource<NewSinks>();
    app.add_systems(Last, set_new_sink_volume);
    return app;
}

Handle<AudioSource> add_tone(World& world, std::size_t frames, float value) {
    auto samples = std::make_shared<const std::vector<float>>(2 * frames, value);
    return world.resource_mut<Assets<AudioSource>>().add(AudioSource{samples});
}

TEST(SoundEntities, SimulatedSinksAppearInTheFrameOfSpawnAndEndByMode) {
    App app = sound_app(true);
    World& world = app.world();
    auto tone = add_tone(world, 100, 0.1f);
    const auto frame = [&](World&) { app.update(); };

    Entity despawn = world.spawn(AudioPlayer{tone}, PlaybackSettings::despawn().with_volume(0.0f));
    Entity loop = world.spawn(AudioPlayer{tone}, PlaybackSettings::loop());
    Entity remove = world.spawn(AudioPlayer{tone}, PlaybackSettings::remove());
    Entity once = world.spawn(AudioPlayer{tone}, PlaybackSettings::once());
    Handle<AudioSource> not_loaded = world.resource_mut<Assets<AudioSource>>().reserve_handle();
    Entity waiting = world.spawn(AudioPlayer{not_loaded});
    frame(world);
    EXPECT_EQ(world.resource<NewSinks>().seen, (std::vector<Entity>{despawn, loop, remove, once}));
    EXPECT_EQ(world.get<AudioSink>(despawn)->volume(), 0.5f);
    EXPECT_FALSE(world.has<AudioSink>(waiting));

    // Once the source loads, the sink follows.
    world.resource_mut<Assets<AudioSource>>().insert(not_loaded, AudioSource{std::make_shared<const std::vector<float>>()});
    frame(world);
    EXPECT_TRUE(world.has<AudioSink>(waiting));
    EXPECT_EQ(world.resource<NewSinks>().seen.size(), 5u);

    for (Entity e : {despawn, loop, remove, once}) world.get_mut<AudioSink>(e)->simulate_finish();
    frame(world);
    EXPECT_FALSE(world.alive(despawn));
    EXPECT_TRUE(world.alive(loop));
    EXPECT_TRUE(world.alive(remove));
    EXPECT_FALSE(world.has<AudioSink>(remove) || world.has<AudioPlayer>(remove) || world.has<PlaybackSettings>(remove));
    EXPECT_TRUE(world.has<AudioSink>(once));
    // No new sink for the entities that already played.
    EXPECT_EQ(world.resource<NewSinks>().seen.size(), 5u);
}

TEST(SoundEntities, WithoutAnOutputNoSinkAppears) {
    App app = sound_app(true);
    World& world = app.world();
    world.insert_resource(AudioOutput{});
    Entity e = world.spawn(AudioPlayer{add_tone(world, 10, 0.1f)}, PlaybackSettings::despawn());
    app.update();
    app.update();
    EXPECT_TRUE(world.alive(e));
    EXPECT_FALSE(world.has<AudioSink>(e));
}

// SDL_AUDIODRIVER=disk: the device writes every mixed buffer to SDL_DISKAUDIOFILE.
class DiskSoundEntities : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) / ("disk_sound_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        output_ = dir_ / "out.raw";
        ::setenv("SDL_DISKAUDIOFILE", output_.c_str(), 1);
        app_.emplace(sound_app(false));
        world().resource_mut<AudioOutput>().adopt_opened();  // the device opens on its own thread
        ASSERT_NE(world().resource<AudioOutput>().device, nullptr);
    }
    void TearDown() override { fs::remove_all(dir_); }

    audio::Mixer& mixer() { return world().resource_mut<AudioOutput>().device->mixer(); }

    // Closes the device (which flushes the file) and reads what it wrote.
    std::vector<float> close_and_read() {
        world().resource_mut<AudioOutput>().device.reset();
        return testing_sound::read_disk_output(output_);
    }

    fs::path dir_, output_;
    World& world() { return app_->world(); }
    std::optional<App> app_;
};

// The device opens on its own thread: a sound asked for before it is ready waits for it and
// gets its sink (seen as added, at the client's volume) in the frame after the device arrives.
TEST_F(DiskSoundEntities, ASoundWaitsForADeviceStillOpening) {
    std::promise<AudioOutput::Opened> opened;
    auto& output = world().resource_mut<AudioOutput>();
    output.device.reset();
    output.opening = opened.get_future();
    Entity e = world().spawn(AudioPlayer{add_tone(world(), 1000, 0.25f)}, PlaybackSettings::loop());
    app_->update();
    app_->update();
    EXPECT_FALSE(world().has<AudioSink>(e));
    opened.set_value(audio::AudioDevice::open());
    app_->update();
    ASSERT_TRUE(world().has<AudioSink>(e));
    EXPECT_EQ(world().get<AudioSink>(e)->volume(), 0.5f);
    EXPECT_EQ(world().resource<NewSinks>().seen, std::vector<Entity>{e});
}

TEST_F(DiskSoundEntities, ASoundPlaysAtItsSinkVolumeAndADespawnedOneStops) {
    Entity e = world().spawn(AudioPlayer{add_tone(world(), 1000, 0.25f)}, PlaybackSettings::loop().with_volume(0.0f));
    app_->update();  // the sink appears and the client sets it to 0.5 in the same frame
    ASSERT_TRUE(world().has<AudioSink>(e));
    const auto started_at = mixer().frames_mixed();
    wait_for([&] { return mixer().frames_mixed() > started_at + 8192; });
    world().despawn(e);
    wait_for([&] { return mixer().voice_count() == 0; });
    const auto stopped_at = mixer().frames_mixed();
    wait_for([&] { return mixer().frames_mixed() > stopped_at + 4096; });
    auto written = close_and_read();
    ASSERT_GT(written.size(), 2 * (stopped_at + 4096));
    const auto stop = written.begin() + static_cast<std::ptrdiff_t>(2 * stopped_at);
    // Before: the tone at 0.25 x 0.5 (after at most one buffer at the initial volume 0 and a
    // ramp, should the device have mixed one before the sink's volume was set), never louder.
    EXPECT_GT(std::count(written.begin(), stop, 0.125f), 2 * 4096);
    EXPECT_TRUE(std::all_of(written.begin(), stop, [](float s) { return s >= 0.0f && s <= 0.125f; }));
    EXPECT_TRUE(std::all_of(stop, written.end(), [](float s) { return s == 0.0f; }));
}

}  // namespace
