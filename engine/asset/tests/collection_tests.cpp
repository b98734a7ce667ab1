/*
 * Runs asset collections through a headless app with two chained loading phases, the UI's assets
 * first and the game's after them. Each collection's describe function ties handle fields to file
 * paths or to a generator, and the loading passes fill them and publish the collection as a
 * resource. The fixture writes a small asset tree, builds the app over it and steps frames until a
 * phase is reached. The tests compare a folder with a zip source, spoil one file to see the phase
 * and its collection held back, and start a pass in a world without an asset server.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/asset/collection.hpp"
#include "engine/app/testing.hpp"
#include "engine/asset/plugin.hpp"
#include "engine/audio/audio.hpp"
#include "engine/render/image_loader.hpp"
#include "engine/render/plugin.hpp"
#include "engine/log/log.hpp"
#include "testing/asset_fixtures.hpp"

namespace fs = std::filesystem;
using namespace engine;

namespace {

struct Palette {
    std::string text;
};

// No file stands behind this asset. The default of 0 columns differs from the 3 that the generator
// in GameAssets sets, so reading 3 back shows that the generator ran.
struct GridLayout {
    int columns = 0;
};

struct UiAssets {
    Handle<text::Font> font;
    Handle<Palette> palette;
    static void describe(AssetCollection<UiAssets>& c) {
        c.file(&UiAssets::font, "fonts/Roboto-Light.ttf").file(&UiAssets::palette, "themes/default.json");
    }
};

struct GameAssets {
    Handle<render::Image> ship;
    Handle<GridLayout> ship_layout;
    Handle<AudioSource> click;
    static void describe(AssetCollection<GameAssets>& c) {
        c.file(&GameAssets::ship, "textures/ship.png")
            .generated<Handle<GridLayout>>(&GameAssets::ship_layout,
                                           [](World& w) { return w.resource_mut<Assets<GridLayout>>().add({3}); })
            .file(&GameAssets::click, "audio/click.mp3");
    }
};

enum class Phase { LoadUi, LoadGame, Ready };

class Collections : public ::testing::Test {
protected:
    void SetUp() override {
        // The test name and process id keep test processes that run side by side out of each
        // other's folders; remove_all clears what an earlier run with the same id may have left.
        dir_ = fs::path(::testing::TempDir()) /
               ("collections_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(::getpid()));
        fs::remove_all(dir_);
        root_ = dir_ / "folder";
        testing_assets::write_png(root_ / "textures/ship.png", 8, 4, 2);
        testing_assets::copy_font(root_ / "fonts/Roboto-Light.ttf");
        testing_sound::make_tone(root_ / "audio/click.mp3", 0.1);
        testing_assets::write_text(root_ / "themes/default.json", "{}");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Two loading states, as a client has them: the UI first, then the game's assets.
    static App make_app(const fs::path& root, std::function<std::unique_ptr<AssetReader>()> source = {}) {
        App app = engine::testing::headless_app();
        // An empty function inserts no factory, and the assets then come from the root folder.
        if (source) app.insert_resource(AssetSourceFactory{std::move(source)});
        // The modules register their asset types before (render) and after (audio) the server exists.
        app.add_plugins(render::RenderDataPlugin{}, AssetPlugin{root.string()}, AudioPlugin{.simulated = true});
        app.init_asset<GridLayout>();
        // The loader reports failure through the string alternative. It looks no further than the
        // first byte, so "{}" is enough for a palette, and the empty check has to come before
        // front().
        register_asset<Palette>(app, {"json"}, [](AssetBytes b, std::string_view) {
            if (b.empty() || b.front() != '{') return std::variant<Palette, std::string>("Failed to load palette: not an object");
            return std::variant<Palette, std::string>(Palette{std::string(b.begin(), b.end())});
        });
        app.init_state(Phase::LoadUi);
        // The phase that ends the first pass is the one that starts the second, so the order of
        // the two collections follows from the phases alone.
        add_loading_state(app, Phase::LoadUi, Phase::LoadGame, LoadingPass().add<UiAssets>());
        add_loading_state(app, Phase::LoadGame, Phase::Ready, LoadingPass().add<GameAssets>());
        return app;
    }

    // Frames, each after the loads in flight have finished, until `phase` or a frame limit.
    static void run_until(App& app, Phase phase) {
        // When a load fails the phase is not reached and the limit of 10 frames ends the loop, so
        // the caller has to check the phase afterwards.
        for (int frame = 0; frame < 10 && app.state<Phase>() != phase; ++frame) {
            app.update();
            app.world().resource_mut<AssetServer>().finish_loading();
        }
    }

    fs::path dir_, root_;
};

TEST_F(Collections, FolderAndZipSourcesLoadTheSameCollections) {
    testing_assets::zip_folder(root_, dir_ / "assets.zip");
    for (bool zip : {false, true}) {
        SCOPED_TRACE(zip ? "zip" : "folder");
        // The zip run gets a root folder that does not exist, so its assets can come from the
        // archive alone. The lambda refers to the fixture's dir_, which outlives the app.
        App app = make_app(zip ? dir_ / "nowhere" : root_, zip ? std::function<std::unique_ptr<AssetReader>()>([&] {
            return std::make_unique<ZipAssetReader>(std::get<ZipArchive>(ZipArchive::open(dir_ / "assets.zip")), "assets/");
        }) : nullptr);
        // One frame must not complete the pass, nor may the collection appear while its files are
        // still loading.
        app.update();
        EXPECT_EQ(app.state<Phase>(), Phase::LoadUi);
        EXPECT_FALSE(app.world().has_resource<UiAssets>());
        run_until(app, Phase::Ready);
        ASSERT_EQ(app.state<Phase>(), Phase::Ready);

        const World& world = app.world();
        const auto& ui = world.resource<UiAssets>();
        EXPECT_NE(world.resource<Assets<text::Font>>().get(ui.font), nullptr);
        EXPECT_EQ(world.resource<Assets<Palette>>().get(ui.palette)->text, "{}");
        const auto& game = world.resource<GameAssets>();
        EXPECT_EQ(render::image_size(world.resource<Assets<render::Image>>(), game.ship), (glm::uvec2{8, 4}));
        EXPECT_EQ(world.resource<Assets<GridLayout>>().get(game.ship_layout)->columns, 3);
        EXPECT_NE(world.resource<Assets<AudioSource>>().get(game.click), nullptr);
    }
}

TEST_F(Collections, AFailedFileFailsThePassForGoodAndKeepsItsCollectionOut) {
    // Replaces the tone that SetUp wrote, before the app exists, so the loader meets plain text
    // where it expects an MP3.
    testing_assets::write_text(root_ / "audio/click.mp3", "not audio");
    App app = make_app(root_);
    log::Capture capture(log::Level::error);
    run_until(app, Phase::Ready);
    EXPECT_EQ(app.state<Phase>(), Phase::LoadGame);
    EXPECT_TRUE(capture.contains("Failed to load audio audio/click.mp3: Not an MP3 stream: no audio frame found"));
    EXPECT_TRUE(app.world().has_resource<UiAssets>());
    EXPECT_FALSE(app.world().has_resource<GameAssets>());
    // A further second of app time must not bring the phase or the collection in late.
    app.advance(std::chrono::seconds(1));
    EXPECT_EQ(app.state<Phase>(), Phase::LoadGame);
    EXPECT_FALSE(app.world().has_resource<GameAssets>());
}

TEST_F(Collections, AMissingAssetServerIsAFatalStop) {
    World world;
    LoadingPass pass;
    pass.add<UiAssets>();
    // While this object lives, a fatal stop arrives as a FatalError exception, which the test can
    // catch.
    log::FatalThrows throws;
    EXPECT_THROW(
        {
            try {
                pass.begin(world);
            } catch (const log::FatalError& e) {
                EXPECT_STREQ(e.what(), "Cannot get AssetServer");
                // Thrown again after the message check, so that EXPECT_THROW still sees the
                // exception and its type.
                throw;
            }
        },
        log::FatalError);
}

}  // namespace
