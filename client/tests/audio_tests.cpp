// Sound volume per channel, the music's track choice, alert, switches and fades.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "client/components.hpp"
#include "client/ecs/audio.hpp"
#include "client/ecs/music.hpp"
#include "model/faction.hpp"
#include "model/moving.hpp"
#include "model/ship.hpp"
#include "shell_fixture.hpp"

namespace {

using namespace client::testing;
using namespace std::chrono_literals;
using client::ecs::AlertStatus;
using client::ecs::audio::AudioChannel;
using client::ecs::audio::BaseVolume;
using engine::Entity;
using model::faction::Faction;
using model::moving::Position;
namespace music = client::ecs::music;
namespace ui = client::ui;

// An output as the engine adds it when playback starts.
ui::AudioSink new_sink() { return ui::AudioSink(std::make_shared<engine::audio::VoiceControl>()); }

// Reserves a separate handle for the five peaceful tracks, the two combat tracks and one effect,
// so a test can tell by id which was chosen. No sound data is loaded.
client::assets::AudioAssets distinct_sounds(engine::Assets<engine::AudioSource>& store) {
    client::assets::AudioAssets a;
    for (auto* h : {&a.silent_horizons, &a.endless_voyage, &a.celestial_drift_v2, &a.ethereal_void,
                    &a.celestial_drift_v3, &a.galactic_conquest, &a.beyond_the_stars, &a.ui_quirky})
        *h = store.reserve_handle();
    return a;
}

// The third argument is the music setting and the fourth the effects setting: 0.5 * 0.4 = 0.2 and
// 0.5 * 0.8 = 0.4. A negative or NaN base gives 0, so neither reaches an output.
TEST(ChannelVolume, BaseTimesTheChannelNeverNegative) {
    EXPECT_FLOAT_EQ(client::ecs::audio::channel_volume(0.5F, AudioChannel::Music, 0.4F, 1.0F), 0.2F);
    EXPECT_FLOAT_EQ(client::ecs::audio::channel_volume(0.5F, AudioChannel::Effects, 0.4F, 0.8F), 0.4F);
    EXPECT_EQ(client::ecs::audio::channel_volume(-0.1F, AudioChannel::Music, 1.0F, 1.0F), 0.0F);
    EXPECT_EQ(client::ecs::audio::channel_volume(NAN, AudioChannel::Music, 1.0F, 1.0F), 0.0F);
}

// Runs the volume plugin with music at 0.5 and effects at 0.8. Sounds from sound() have their
// output from the start, so one update is enough to set their volume.
struct VolumeTest : ::testing::Test {
    engine::App app = shell_app();
    void SetUp() override {
        app.add_plugins(client::ecs::audio::AudioVolumePlugin{});
        app.world().resource_mut<client::settings::Settings>() = {0.5F, 0.8F};
    }
    Entity sound(AudioChannel channel, float base) {
        return app.world().spawn(ui::AudioPlayer{}, channel, BaseVolume{base}, new_sink());
    }
    float sink(Entity e) { return app.world().get<ui::AudioSink>(e)->volume(); }
};

// Changes one input at a time. Music goes from 1.0 * 0.5 to 0 with its setting, while the effect
// stays at 0.5 * 0.8 = 0.4 until its own base rises to 1.0 and gives 0.8.
TEST_F(VolumeTest, EachChannelFollowsItsSetting) {
    Entity m = sound(AudioChannel::Music, 1.0F);
    Entity fx = sound(AudioChannel::Effects, 0.5F);
    app.update();
    EXPECT_FLOAT_EQ(sink(m), 0.5F);
    EXPECT_FLOAT_EQ(sink(fx), 0.4F);
    app.world().resource_mut<client::settings::Settings>().music = 0.0F;
    app.update();
    EXPECT_EQ(sink(m), 0.0F) << "music silent at 0";
    EXPECT_FLOAT_EQ(sink(fx), 0.4F) << "effects keep their volume";
    app.world().get_mut<BaseVolume>(fx)->value = 1.0F;
    app.update();
    EXPECT_FLOAT_EQ(sink(fx), 0.8F);
}

// Neither the settings nor the base volume change after the first update, so the value set on the
// output has to survive. A system that wrote every frame would put it back to 0.8.
TEST_F(VolumeTest, UnchangedSoundsAreLeftAlone) {
    Entity fx = sound(AudioChannel::Effects, 1.0F);
    app.update();
    app.world().get_mut<ui::AudioSink>(fx)->set_volume(0.123F);  // the engine's own value
    app.update();
    EXPECT_FLOAT_EQ(sink(fx), 0.123F);
}

// The two updates without an output use up the change marks of the base volume and the settings.
// The new output alone then has to trigger the volume, 1.0 * 0.8.
TEST_F(VolumeTest, AnOutputCreatedLaterGetsItsVolume) {
    Entity fx = app.world().spawn(ui::AudioPlayer{}, AudioChannel::Effects, BaseVolume{1.0F});
    app.update();
    app.update();
    app.world().insert(fx, new_sink());
    app.update();
    EXPECT_FLOAT_EQ(sink(fx), 0.8F);
}

// The ids are known at once, but the components can be read only after the queue is applied. A NaN
// volume is stored as 0, and the Despawn mode marks the sound as a one-shot.
TEST(PlaySound, OneShotEffectAtItsVolume) {
    engine::App app = shell_app();
    engine::detail::CommandQueue queue;
    engine::Commands commands(app.world(), queue);
    Entity a = client::ecs::audio::play_sound(commands, {}, 0.7F).id();
    Entity b = client::ecs::audio::play_sound(commands, {}, NAN).id();
    queue.apply(app.world());
    EXPECT_EQ(app.world().get<BaseVolume>(a)->value, 0.7F);
    EXPECT_EQ(app.world().get<BaseVolume>(b)->value, 0.0F);
    EXPECT_EQ(*app.world().get<AudioChannel>(a), AudioChannel::Effects);
    EXPECT_EQ(app.world().get<ui::PlaybackSettings>(a)->mode, ui::PlaybackMode::Despawn);
    EXPECT_EQ(app.world().get<ui::PlaybackSettings>(a)->volume, 0.0F) << "silent until apply_volume";
}

// A random source whose next value is set by the test.
TEST(ChooseTrack, LowEightBitsModuloFivePickThePeacefulTrackParityTheCombatTrack) {
    engine::Assets<engine::AudioSource> store;
    auto audio = distinct_sounds(store);
    // The order matters: the position in this array is the index that the random value selects.
    const std::array peaceful{audio.silent_horizons.id(), audio.endless_voyage.id(), audio.celestial_drift_v2.id(),
                              audio.ethereal_void.id(), audio.celestial_drift_v3.id()};
    engine::Random random(42);
    for (int i = 0; i < 50; ++i) {
        // A copy of the generator tells the next value without advancing the one that choose_track
        // uses.
        engine::Random probe = random;
        std::uint32_t r = probe.next_u32();
        auto t = music::choose_track(audio, true, random);
        // The mask comes before the modulo. For r = 511 the low eight bits are 255 and 255 % 5 =
        // 0, whereas 511 % 5 would be 1.
        EXPECT_EQ(t.sound.id(), peaceful[(r & 0xFF) % 5]);
        EXPECT_EQ(t.start_volume, 0.2F);
        EXPECT_TRUE(t.peaceful);
        // Copied again because the first choice has advanced the generator.
        probe = random;
        r = probe.next_u32();
        auto c = music::choose_track(audio, false, random);
        // An even value picks the first combat track, an odd one the second. Combat starts at full
        // volume, unlike the 0.2 of a peaceful track.
        EXPECT_EQ(c.sound.id(), r % 2 == 0 ? audio.galactic_conquest.id() : audio.beyond_the_stars.id());
        EXPECT_EQ(c.start_volume, 1.0F);
        EXPECT_FALSE(c.peaceful);
    }
}

// Sets up one own ship at the origin and one enemy on the x axis, so the enemy's x is its
// distance. It starts at 20000, outside both alert limits, and each test moves it to set the mood.
struct MusicTest : ::testing::Test {
    engine::App app = shell_app();
    engine::Assets<engine::AudioSource> store;
    Entity own, enemy;
    void SetUp() override {
        app.world().insert_resource(distinct_sounds(store));
        app.add_plugins(music::MusicPlugin{});
        own = app.world().spawn(client::components::OwnShipEntity{}, Faction::Team1, Position{0, 0},
                                model::ship::ShipType::Scout);
        enemy = app.world().spawn(Faction::Team2, Position{20000, 0}, model::ship::ShipType::Cruiser);
    }
    // Collects each music entity, including those that are fading out.
    std::vector<Entity> tracks() {
        std::vector<Entity> out;
        app.world().for_each_entity([&](Entity e) {
            if (app.world().has<music::BackgroundMusic>(e)) out.push_back(e);
        });
        return out;
    }
    // Leaves out fading tracks, since during a switch the old track lives on beside the new one.
    std::vector<Entity> current() {
        auto t = tracks();
        std::erase_if(t, [&](Entity e) { return app.world().has<music::FadeOut>(e); });
        return t;
    }
    bool peaceful(Entity e) { return app.world().get<music::BackgroundMusic>(e)->peaceful; }
    float volume(Entity e) { return app.world().get<BaseVolume>(e)->value; }
    bool alert() { return app.world().has<AlertStatus>(own); }
    void move_enemy(float x) { app.world().get_mut<Position>(enemy)->x = x; }
};

// The two limits keep the alert from flickering. Between them the earlier state stays: 11999 keeps
// an alert that 8999 raised, while 9000 raises none once it has ended. The lower limit is
// exclusive, and at exactly 12000 the alert is over.
TEST_F(MusicTest, AlertStartsBelow9000AndEndsAt12000) {
    move_enemy(8999);
    app.update();
    EXPECT_TRUE(alert());
    move_enemy(11999);
    app.update();
    EXPECT_TRUE(alert());
    move_enemy(12000);
    app.update();
    EXPECT_FALSE(alert());
    move_enemy(9000);
    app.update();
    EXPECT_FALSE(alert()) << "9000 is not nearer than 9000";
}

TEST_F(MusicTest, OwnFactionShipsRaiseNoAlertAndTwoOwnShipsChangeNothing) {
    move_enemy(100);
    app.update();
    ASSERT_TRUE(alert());
    // Only the faction changes, at an unchanged distance of 100, so the end of the alert is due to
    // the faction alone.
    app.world().insert(enemy, Faction::Team1);
    app.update();
    EXPECT_FALSE(alert()) << "only own-faction ships remain";
    // The ship leaves the own faction and the second own ship appears before the next update, so
    // no update sees the near ship with a single own ship.
    app.world().insert(enemy, Faction::Neutral);
    Entity second = app.world().spawn(client::components::OwnShipEntity{}, Faction::Team1, Position{},
                                      model::ship::ShipType::Scout);
    app.update();
    EXPECT_FALSE(alert());
    EXPECT_FALSE(app.world().has<AlertStatus>(second));
}

// Follows one full cycle from peaceful to combat and back. current() is used after each switch
// because the replaced track is still fading.
TEST_F(MusicTest, PeacefulTrackFadesInThenCombatReplacesItWithAFadeOut) {
    app.update();
    ASSERT_EQ(tracks().size(), 1u);
    Entity calm = tracks()[0];
    EXPECT_TRUE(peaceful(calm));
    EXPECT_EQ(app.world().get<engine::Name>(calm)->value, "Music");
    EXPECT_EQ(*app.world().get<AudioChannel>(calm), AudioChannel::Music);
    app.advance(1s);
    // The fade starts at 0.2 and gains 0.5 per second, which makes 0.7 after one second.
    EXPECT_NEAR(volume(calm), 0.2F + 0.5F * 1.0F, 0.01F);
    app.advance(700ms);
    // Another 0.7 s would lead to 1.05; the volume stops at exactly 1 and FadeIn is removed.
    EXPECT_EQ(volume(calm), 1.0F);
    EXPECT_FALSE(app.world().has<music::FadeIn>(calm));

    move_enemy(5000);
    // The alert raised in one update is acted on in the next, so a switch takes two.
    app.update();  // the alert
    app.update();  // the switch
    ASSERT_EQ(current().size(), 1u);
    Entity combat = current()[0];
    EXPECT_FALSE(peaceful(combat));
    EXPECT_TRUE(app.world().has<music::FadeOut>(calm));
    app.update();
    EXPECT_EQ(volume(combat), 1.0F);
    EXPECT_FALSE(app.world().has<music::FadeIn>(combat)) << "a combat track loses FadeIn at once";
    app.advance(1s);
    // Fading out loses 0.5 per second: 1.0 becomes 0.5 after one second, and the next 1.1 s pass
    // zero, where the entity is despawned.
    EXPECT_NEAR(volume(calm), 0.5F, 0.02F);
    app.advance(1100ms);
    EXPECT_FALSE(app.world().alive(calm)) << "faded out within about 2 s";
    EXPECT_EQ(tracks().size(), 1u);

    // 13000 lies beyond the upper limit, so the alert ends and the combat track fades in its turn.
    move_enemy(13000);
    app.update();
    app.update();
    ASSERT_EQ(current().size(), 1u);
    EXPECT_TRUE(peaceful(current()[0])) << "peaceful music returns";
}

// With no track left the music restarts with a peaceful one, whatever the alert says; the usual
// switch then corrects it one update later.
TEST_F(MusicTest, AnEndedTrackIsFollowedByAPeacefulOneEvenDuringAnAlert) {
    move_enemy(100);
    // Three updates give time for the opening peaceful track, the alert and the switch to combat.
    app.update();
    app.update();
    app.update();
    ASSERT_EQ(current().size(), 1u);
    Entity combat = current()[0];
    ASSERT_FALSE(peaceful(combat));
    // Despawning stands in for playback that ran to its end, so no FadeOut is involved.
    app.world().despawn(combat);  // the track ended
    app.update();
    ASSERT_EQ(current().size(), 1u);
    EXPECT_TRUE(peaceful(current()[0]));
    app.update();
    ASSERT_EQ(current().size(), 1u);
    EXPECT_FALSE(peaceful(current()[0])) << "the alert replaces it in the next frame";
}

TEST(Music, NothingPlaysBeforeTheAudioCollection) {
    engine::App app = shell_app();
    // The plugin has to run without the resource and wait, not fail.
    app.world().remove_resource<client::assets::AudioAssets>();
    app.add_plugins(music::MusicPlugin{});
    app.update();
    std::size_t n = 0;
    // has yields a bool, so the sum counts the music entities.
    app.world().for_each_entity([&](Entity e) { n += app.world().has<music::BackgroundMusic>(e); });
    EXPECT_EQ(n, 0u);
}

}  // namespace
