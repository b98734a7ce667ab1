/*
 * Drives the asset plugin's loading states from files held in memory and checks which states are
 * reached and which resources exist by then. small_assets builds a map from path to bytes, and a
 * test may remove or spoil an entry before handing it to Loading. Loading serves the map as the
 * app's asset source, and run steps the frames while logging state changes. A load that fails
 * shows up as a list of states that stops early.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "client/assets/mod.hpp"
#include "client/assets/loading.hpp"
#include "client/game_state.hpp"
#include "engine/app/testing.hpp"
#include "engine/asset/plugin.hpp"
#include "engine/audio/audio.hpp"
#include "engine/render/plugin.hpp"
#include "engine/render/components.hpp"

namespace {

using client::assets::theme::Theme;
using client::assets::AssetHandles;
using client::assets::LoadingUi;
using client::game_state::GameState;
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector and no error, so the trouble would surface
// later, when the asset is loaded.
std::vector<std::uint8_t> pack_file(const std::string& rel) {
    std::ifstream in{fs::path{VORNA_SOURCE_DIR} / "assets" / rel, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, {}};
}

// Every file the collections name, from a few small files of the asset pack, held in memory.
std::map<std::string, std::vector<std::uint8_t>> small_assets() {
    std::map<std::string, std::vector<std::uint8_t>> files;
    // One picture stands in for the textures and one sound for the audio files. Fonts and the
    // theme keep their real contents, and a test compares the theme's colour.
    auto picture = pack_file("textures/trappist_sc.png");
    auto sound = pack_file("audio/UI_Quirky21.mp3");
    for (const auto& f : client::assets::FontAssets::files) files[std::string{f.path}] = pack_file(std::string{f.path});
    for (const auto& f : client::assets::TextureAssets::files) files[std::string{f.path}] = picture;
    for (const auto& f : client::assets::AudioAssets::files) files[std::string{f.path}] = sound;
    files["themes/default.json"] = pack_file("themes/default.json");
    return files;
}

struct Loading {
    engine::App app = engine::testing::headless_app();
    // The states in the order they were reached, without repeats: frames ending in A, A, B leave
    // A, B. A state entered and left within one frame would not appear.
    std::vector<GameState> states;

    explicit Loading(std::map<std::string, std::vector<std::uint8_t>> files) {
        // The factory keeps its own copy of the files and fills a new reader from it on each call,
        // so it can be called more than once.
        app.insert_resource(engine::AssetSourceFactory{[files = std::move(files)] {
            auto reader = std::make_unique<engine::MemoryAssetReader>();
            for (const auto& [path, bytes] : files) reader->insert(path, bytes);
            return std::unique_ptr<engine::AssetReader>{std::move(reader)};
        }});
        // The engine modules whose asset types the passes load: images and fonts, sounds.
        app.add_plugins(engine::render::RenderDataPlugin{}, engine::AssetPlugin{}, engine::AudioPlugin{.simulated = true});
        app.add_plugins(client::assets::AssetLoadPlugin{});
        app.init_state(GameState::LoadingPass1);
    }

    // Frames with every started load finished in between, so the outcome does not depend on speed.
    void run(int frames) {
        for (int i = 0; i < frames; ++i) {
            app.update();
            // Comes after the update, so loads started in one frame are complete when the next
            // frame's systems look at them.
            app.world().resource_mut<engine::AssetServer>().finish_loading();
            GameState now = app.state<GameState>();
            if (states.empty() || states.back() != now) states.push_back(now);
        }
    }
    std::size_t loading_roots() {
        auto& w = app.world();
        return engine::Query<engine::Entity, engine::With<LoadingUi>>(w, {0, w.change_tick()}).size();
    }
};

TEST(LoadingPasses, FontsAndThemeThenTexturesAndSoundsThenPreAuthentication) {
    Loading loading{small_assets()};
    loading.run(1);
    // The single update only had the chance to start the loads; they finished after it, and no
    // system has run since to build the theme from them.
    EXPECT_FALSE(loading.app.world().has_resource<Theme>());
    loading.run(3);
    // At least two, because the second pass may already be over after four frames. The assertion
    // also guards the two index accesses below.
    ASSERT_GE(loading.states.size(), 2U);
    EXPECT_EQ(loading.states[0], GameState::LoadingPass1);
    EXPECT_EQ(loading.states[1], GameState::LoadingPass2);
    loading.run(6);
    EXPECT_EQ(loading.states, (std::vector<GameState>{GameState::LoadingPass1, GameState::LoadingPass2,
                                                      GameState::PreAuthentication}));
    auto& world = loading.app.world();
    for (bool present : {world.has_resource<client::assets::FontAssets>(), world.has_resource<client::assets::ThemeAssets>(),
                         world.has_resource<client::assets::TextureAssets>(), world.has_resource<client::assets::AudioAssets>(),
                         world.has_resource<AssetHandles>()}) {
        EXPECT_TRUE(present);
    }
    const Theme& theme = world.resource<Theme>();
    EXPECT_EQ(theme.background_color, (client::assets::theme::Srgba{10 / 255.0F, 14 / 255.0F, 26 / 255.0F, 1.0F}));
    // The theme stores sRGB values while the clear colour is linear, so the two match only after
    // conversion.
    EXPECT_EQ(world.resource<engine::render::ClearColor>().color, client::assets::theme::linear(theme.background_color));
    ASSERT_TRUE(world.has_resource<engine::render::DefaultFont>()) << "texts without a font of their own stay visible";
    EXPECT_EQ(world.resource<engine::render::DefaultFont>().font, world.resource<client::assets::FontAssets>().roboto_medium);
    EXPECT_EQ(loading.loading_roots(), 0U) << "the loading screen goes with LoadingPass2";
    const auto& textures = world.resource<client::assets::TextureAssets>();
    const auto& layouts = world.resource<engine::Assets<client::assets::AtlasLayout>>();
    EXPECT_EQ(layouts.get(textures.torpedo_layout)->len(), 30U);
    EXPECT_EQ(layouts.get(textures.ship_explosion_layout)->len(), 49U);
}

TEST(LoadingPasses, AMissingSoundKeepsTheLoadingScreen) {
    auto files = small_assets();
    // The key must match a path named by AudioAssets; otherwise nothing is removed, loading
    // completes and the test fails.
    files.erase("audio/Explosion2.mp3");
    Loading loading{std::move(files)};
    // The complete set needs at most ten frames in the test above, so after twenty the pass is
    // stuck and not merely slow.
    loading.run(20);
    EXPECT_EQ(loading.states, (std::vector<GameState>{GameState::LoadingPass1, GameState::LoadingPass2}));
    EXPECT_EQ(loading.loading_roots(), 1U);
    EXPECT_TRUE(loading.app.world().has_resource<AssetHandles>());
    // The collections become resources independently of each other: the missing sound holds back
    // AudioAssets but not the textures of the same pass.
    EXPECT_TRUE(loading.app.world().has_resource<client::assets::TextureAssets>());
    EXPECT_FALSE(loading.app.world().has_resource<client::assets::AudioAssets>());
}

TEST(LoadingPasses, ABrokenThemeKeepsTheFirstPassWithoutAScreen) {
    auto files = small_assets();
    // Valid JSON, so the text itself parses; it is the colour that fails, since five hex digits do
    // not divide into channels.
    std::string broken = "{\"focus_color\": \"#12345\"}";
    files["themes/default.json"] = {broken.begin(), broken.end()};
    Loading loading{std::move(files)};
    loading.run(20);
    EXPECT_EQ(loading.states, std::vector<GameState>{GameState::LoadingPass1});
    EXPECT_EQ(loading.loading_roots(), 0U);
    EXPECT_FALSE(loading.app.world().has_resource<Theme>());
    // The fonts of the same pass still arrive, so it is the theme alone that keeps the state from
    // moving on.
    EXPECT_TRUE(loading.app.world().has_resource<client::assets::FontAssets>());
}

}  // namespace
