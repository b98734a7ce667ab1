/*
 * Checks the asset collections at three levels: the path tables and sprite grids, the choice of a
 * ship's image, and the files on disk. The first two need no asset files, since the image test
 * only reserves handles. The last one reads the source tree's assets folder and parses the default
 * theme.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "client/assets/mod.hpp"
#include "engine/log/log.hpp"

namespace {

using namespace client::assets;
using model::faction::Faction;
using model::ship::ShipType;

// The set drops duplicates, so it reaches 3 + 1 + 18 + 51 = 73 only if no path occurs twice,
// within a collection or across two.
TEST(AssetCollections, EveryFileFieldHasItsOwnPath) {
    std::set<std::string_view> paths;
    for (const auto& f : FontAssets::files) paths.insert(f.path);
    for (const auto& f : ThemeAssets::files) paths.insert(f.path);
    for (const auto& f : AudioAssets::files) paths.insert(f.path);
    for (const auto& f : TextureAssets::files) paths.insert(f.path);
    EXPECT_EQ(paths.size(), 3U + 1U + 18U + 51U);
    // The fixed indices pin the order of the tables: an entry inserted in the middle shifts them
    // and fails here.
    EXPECT_EQ(AudioAssets::files[8].path, "audio/UI_Quirky21.mp3");
    EXPECT_EQ(TextureAssets::files[20].path, "textures/ship_explosion_sheet.png");
    EXPECT_EQ(TextureAssets::files[21].path, "textures/human_sc.png");
    EXPECT_EQ(TextureAssets::files[50].path, "textures/pirate_sb.png");
    EXPECT_EQ(TextureAssets::torpedo_grid().len(), 30U);
    // Frame 1 starts 64 px to the right of frame 0. In the explosion sheet's 49 frames, frame 7 is
    // back at x = 0 and 512 px down, so a row holds seven.
    EXPECT_EQ(TextureAssets::torpedo_grid().textures[1].min, glm::uvec2(64, 0));
    EXPECT_EQ(TextureAssets::ship_explosion_grid().len(), 49U);
    EXPECT_EQ(TextureAssets::ship_explosion_grid().textures[7].min, glm::uvec2(0, 512));
}

TEST(ShipImage, ClassByMeaningFactionByRow) {
    engine::Assets<ImageAsset> images;
    TextureAssets textures;
    std::map<std::string_view, engine::AssetId<ImageAsset>> by_path;
    for (const auto& f : TextureAssets::files) {
        // Each file entry names its field by member pointer, so the loop gives every listed
        // texture a distinct handle without loading anything, and by_path leads from a path to the
        // same id.
        textures.*(f.field) = images.reserve_handle();
        by_path[f.path] = (textures.*(f.field)).id();
    }
    // Starts before the cases, so the empty check after the loop proves that known factions log
    // nothing.
    engine::log::Capture capture;
    const std::vector<std::tuple<ShipType, Faction, std::string_view>> cases{
        {ShipType::Assault, Faction::Team1, "textures/human_as.png"},
        {ShipType::Cruiser, Faction::Team1, "textures/human_cs.png"},
        {ShipType::Starbase, Faction::Team2, "textures/glies_sb.png"},
        {ShipType::Destroyer, Faction::Team3, "textures/trappist_ds.png"},
        {ShipType::Cruiser, Faction::Team4, "textures/wasp_cs.png"},
        {ShipType::Scout, Faction::Neutral, "textures/pirate_sc.png"},
    };
    for (const auto& [ship, faction, path] : cases) {
        EXPECT_EQ(ship_image(ship, faction, textures).id(), by_path.at(path)) << path;
    }
    EXPECT_TRUE(capture.texts().empty());
    // An unknown faction gets the pirate image and exactly one message. This call has to come
    // after the check for an empty log.
    EXPECT_EQ(ship_image(ShipType::Scout, Faction::Unknown, textures).id(), by_path.at("textures/pirate_sc.png"));
    EXPECT_EQ(capture.texts(), std::vector<std::string>{"No image for unknown faction"});
}

}  // namespace

namespace {

// Ties the tables to the real files: a path that is misspelt or not in the assets folder fails
// with its name.
TEST(AssetPack, HoldsEveryFileOfTheCollectionsAndALoadableTheme) {
    const std::filesystem::path root = std::filesystem::path{VORNA_SOURCE_DIR} / "assets";
    auto check = [&](const auto& files) {
        for (const auto& f : files) EXPECT_TRUE(std::filesystem::is_regular_file(root / f.path)) << f.path;
    };
    check(FontAssets::files);
    check(ThemeAssets::files);
    check(AudioAssets::files);
    check(TextureAssets::files);
    std::ifstream in{root / "themes/default.json", std::ios::binary};
    // The empty braces make the end-of-stream iterator, so the whole file is copied.
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>{in}, {}};
    auto theme = client::assets::theme::load_theme(std::move(bytes), "themes/default.json");
    // The error text is fetched only on failure, because gtest evaluates streamed operands only
    // then; on success std::get would throw.
    EXPECT_TRUE(std::holds_alternative<client::assets::theme::Theme>(theme)) << std::get<std::string>(theme);
}

}  // namespace
