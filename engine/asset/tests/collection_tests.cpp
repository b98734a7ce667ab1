#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/asset/collection.hpp"
#include "engine/asset/plugin.hpp"
#include "engine/audio/source.hpp"
#include "engine/log/log.hpp"
#include "testing/asset_fixtures.hpp"

namespace fs = std::filesystem;
using namespace engine;

namespace {

struct Palette {
    std::string text;
};

struct GridLayout {
    int columns = 0;
};

struct UiAssets {
    Handle<FontData> font;
    Handle<Palette> palette;
    static void describe(AssetCollection<UiAssets>& c) {
        c.file(&UiAssets::font, "fonts/Roboto-Light.ttf").file(&UiAssets::palette, "themes/default.json");
    }
};

struct GameAssets {
    Handle<Image> ship;
    Handle<GridLayout> ship_layout;
    Handle<AudioSource> click;
    static void describe(AssetCollection<GameAssets>& c) {
        c.file(&GameAssets::ship, "textures/ship.png")
            .generated<Handle<GridLayout>>(&GameAssets::ship_layout,
                                           [](World& w) { return w.resource_mut<Assets<GridLayout>>().add({3}); })
            .file(&GameAssets::click, "audio/click.mp3");
    }
};

class Collections : public ::testing::Test {
protected:
    void SetUp() override {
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

    // A world with the asset server over `source` (none: the folder) and the test's own types.
    static void set_up(World& world, const fs::path& root, std::function<std::unique_ptr<AssetReader>()> source = {}) {
        if (source) world.insert_resource(AssetSourceFactory{std::move(source)});
        init_asset_server(world, root.string());
        init_asset<Palette>(world);
        world.init_resource<Assets<GridLayout>>();
        register_asset_loader<Palette>(world, {"json"}, [](AssetBytes b, std::string_view) {
            if (b.empty() || b.front() != '{') return std::variant<Palette, std::string>("Failed to load palette: not an object");
            return std::variant<Palette, std::string>(Palette{std::string(b.begin(), b.end())});
        });
    }

    // Runs frames (with the loads finished in between) until the pass is no longer loading.
    static LoadingPass::Status run(World& world, LoadingPass& pass) {
        for (int frame = 0; frame < 10; ++frame) {
            world.resource_mut<AssetServer>().finish_loading();
            auto status = pass.poll(world);
            if (status != LoadingPass::Status::Loading) return status;
        }
        return LoadingPass::Status::Loading;
    }

    fs::path dir_, root_;
};

TEST_F(Collections, FolderAndZipSourcesLoadTheSameCollections) {
    testing_assets::zip_folder(root_, dir_ / "assets.zip");
    for (bool zip : {false, true}) {
        SCOPED_TRACE(zip ? "zip" : "folder");
        World world;
        set_up(world, zip ? dir_ / "nowhere" : root_, zip ? std::function<std::unique_ptr<AssetReader>()>([&] {
            return std::make_unique<ZipAssetReader>(std::get<ZipArchive>(ZipArchive::open(dir_ / "assets.zip")), "assets/");
        }) : nullptr);
        LoadingPass pass;
        pass.add<UiAssets>().add<GameAssets>();
        pass.begin(world);
        EXPECT_EQ(pass.poll(world), LoadingPass::Status::Loading);
        EXPECT_FALSE(world.has_resource<UiAssets>());
        ASSERT_EQ(run(world, pass), LoadingPass::Status::Done);

        const auto& ui = world.resource<UiAssets>();
        EXPECT_NE(world.resource<Assets<FontData>>().get(ui.font), nullptr);
        EXPECT_EQ(world.resource<Assets<Palette>>().get(ui.palette)->text, "{}");
        const auto& game = world.resource<GameAssets>();
        EXPECT_EQ(image_size(world.resource<Assets<Image>>(), game.ship), (ImageSize{8, 4}));
        EXPECT_EQ(world.resource<Assets<GridLayout>>().get(game.ship_layout)->columns, 3);
        EXPECT_NE(world.resource<Assets<AudioSource>>().get(game.click), nullptr);
    }
}

TEST_F(Collections, AFailedFileFailsThePassForGoodAndKeepsItsCollectionOut) {
    testing_assets::write_text(root_ / "themes/default.json", "broken");
    World world;
    set_up(world, root_);
    log::Capture capture(log::Level::error);
    LoadingPass pass;
    pass.add<GameAssets>().add<UiAssets>();
    pass.begin(world);
    EXPECT_EQ(run(world, pass), LoadingPass::Status::Failed);
    EXPECT_TRUE(capture.contains("Failed to load palette: not an object"));
    // The complete collection is there; the failed one never appears, however long it runs.
    EXPECT_TRUE(world.has_resource<GameAssets>());
    EXPECT_FALSE(world.has_resource<UiAssets>());
    EXPECT_EQ(pass.poll(world), LoadingPass::Status::Failed);
    EXPECT_FALSE(world.has_resource<UiAssets>());
}

TEST_F(Collections, AMissingAssetServerIsAFatalStop) {
    World world;
    LoadingPass pass;
    pass.add<UiAssets>();
    log::FatalThrows throws;
    EXPECT_THROW(
        {
            try {
                pass.begin(world);
            } catch (const log::FatalError& e) {
                EXPECT_STREQ(e.what(), "Cannot get AssetServer");
                throw;
            }
        },
        log::FatalError);
}

}  // namespace
