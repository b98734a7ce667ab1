/*
 * Runs the asset server and its readers against real files in a temporary folder, and against a
 * zip made from that folder. The fixture writes a small set of good and broken assets, and
 * `Stores` connects the typed stores and loaders to a server. Server tests follow one pattern:
 * load() returns handles at once, finish_loading() waits for the workers and applies their
 * results, and the states, failures and store contents are then checked. Tests about released
 * assets also run the stores' upkeep() between those steps.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/asset/server.hpp"
#include "engine/audio/source.hpp"
#include "engine/render/image_loader.hpp"
#include "engine/text/font_loader.hpp"
#include "engine/log/log.hpp"
#include "testing/asset_fixtures.hpp"

namespace fs = std::filesystem;
using namespace engine;

namespace {

// A client-registered asset type with its own JSON-ish loader.
struct Palette {
    // The file's whole text, unparsed, so a test can compare it with what was written to disk.
    std::string text;
};

std::variant<Palette, std::string> load_palette(AssetBytes bytes, std::string_view) {
    std::string text(bytes.begin(), bytes.end());
    // Only the first byte is checked, which is enough to tell "not json" from an object. The
    // emptiness test must come first, as front() on an empty string is undefined. Returning a
    // string selects the variant's error side.
    if (text.empty() || text.front() != '{') return std::string("Failed to load palette: expected an object");
    return Palette{text};
}

// The server keeps plain pointers to these stores, so each test declares its `Stores` before its
// server and the server is destroyed first.
struct Stores {
    Assets<render::Image> images;
    Assets<text::Font> fonts;
    Assets<AudioSource> audio;
    Assets<Palette> palettes;

    // Each extension belongs to one type here. Tests rely on that: a ".json" path requested as an
    // image has no matching loader.
    void attach(AssetServer& server) {
        server.register_store(images);
        server.register_store(fonts);
        server.register_store(audio);
        server.register_store(palettes);
        server.register_loader<render::Image>({"png"}, render::load_png);
        server.register_loader<text::Font>({"ttf"}, text::load_font);
        server.register_loader<AudioSource>({"mp3"}, load_mp3);
        server.register_loader<Palette>({"json"}, load_palette);
    }
};

class AssetServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test name and process id keep tests that run in parallel processes out of each
        // other's folders.
        dir_ = fs::path(::testing::TempDir()) /
               ("assets_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(::getpid()));
        // Clears what an aborted run with the same name and process id may have left behind.
        fs::remove_all(dir_);
        root_ = dir_ / "folder";
        testing_assets::write_png(root_ / "textures/ship.png", 24, 16, 1);
        testing_assets::copy_font(root_ / "fonts/Roboto-Light.ttf");
        testing_sound::make_tone(root_ / "audio/click.mp3", 0.2);
        testing_assets::write_text(root_ / "themes/default.json", R"({"background": "#000000"})");
        testing_assets::write_text(root_ / "themes/broken.json", "not json");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // `root_` lies inside `dir_`, so archives can be written beside the asset folder without
    // becoming part of it.
    fs::path dir_, root_;
};

std::unique_ptr<AssetReader> zip_reader(const fs::path& zip) {
    auto opened = ZipArchive::open(zip);
    // If the archive did not open, std::get throws and the test fails here. The prefix maps
    // "themes/default.json" to the entry "assets/themes/default.json".
    return std::make_unique<ZipAssetReader>(std::move(std::get<ZipArchive>(opened)), "assets/");
}

TEST_F(AssetServerTest, FolderAndZipSourcesLoadTheSameAssets) {
    testing_assets::zip_folder(root_, dir_ / "assets.zip");
    std::vector<std::unique_ptr<AssetReader>> sources;
    sources.push_back(std::make_unique<FileAssetReader>(root_));
    sources.push_back(zip_reader(dir_ / "assets.zip"));
    std::vector<std::vector<std::uint8_t>> pixels;
    for (auto& source : sources) {
        // Fresh stores for each source, so the second pass cannot succeed on assets the first one
        // loaded.
        Stores stores;
        AssetServer server(std::move(source));
        stores.attach(server);
        auto image = server.load<render::Image>("textures/ship.png");
        auto font = server.load<text::Font>("fonts/Roboto-Light.ttf");
        auto sound = server.load<AudioSource>("audio/click.mp3");
        auto theme = server.load<Palette>("themes/default.json");
        // This cannot race with the workers: a load leaves Loading only in update(), which has not
        // run yet, however fast the decode was.
        EXPECT_EQ(server.load_state(image.id()), LoadState::Loading);
        EXPECT_EQ(render::image_size(stores.images, image), std::nullopt);
        server.finish_loading();
        for (LoadState s : {server.load_state(image.id()), server.load_state(font.id()), server.load_state(sound.id()),
                            server.load_state(theme.id())})
            EXPECT_EQ(s, LoadState::Loaded);
        EXPECT_TRUE(server.is_loaded_with_dependencies(image.id()));
        EXPECT_EQ(render::image_size(stores.images, image), (glm::uvec2{24, 16}));
        // Copied out because the stores end with this pass, and the two sources are compared after
        // the loop.
        pixels.push_back(stores.images.get(image)->pixels);
        EXPECT_EQ(stores.fonts.get(font)->family_name(), "Roboto");
        // A short sound is decoded once at load time.
        EXPECT_TRUE(std::holds_alternative<audio::DecodedSamples>(stores.audio.get(sound)->data));
        EXPECT_EQ(stores.palettes.get(theme)->text, R"({"background": "#000000"})");
        // The same path gives the same asset.
        EXPECT_EQ(server.load<render::Image>("textures/ship.png"), image);
    }
    // An ASSERT, since the lines below index both entries.
    ASSERT_EQ(pixels.size(), 2u);
    EXPECT_EQ(pixels[0], pixels[1]);
    // Four bytes per pixel: 24 * 16 * 4 = 1536.
    EXPECT_EQ(pixels[0].size(), 24u * 16 * 4);
    // Index 4 is the first byte of the second pixel, expected to be 59. Checking a known value
    // catches a decode that is wrong in the same way for both sources.
    EXPECT_EQ(pixels[0][4], (4 * 7 + 31) % 251);
}

TEST_F(AssetServerTest, SourcesAnswerTheReaderOperations) {
    testing_assets::zip_folder(root_, dir_ / "assets.zip");
    auto zip = zip_reader(dir_ / "assets.zip");
    FileAssetReader folder(root_);
    MemoryAssetReader memory;
    memory.insert("themes/default.json", {'{', '}'});
    // The casts give the list one element type; without them the three pointer types would not
    // deduce to a common one.
    for (AssetReader* source : {static_cast<AssetReader*>(zip.get()), static_cast<AssetReader*>(&folder),
                                static_cast<AssetReader*>(&memory)}) {
        // The file itself exists in all three sources, yet its metadata is NotFound, and the error
        // carries the path as asked, without the zip prefix.
        auto meta = std::get<AssetReadError>(source->read_meta("themes/default.json"));
        EXPECT_EQ(meta.kind, AssetReadError::Kind::NotFound);
        EXPECT_EQ(meta.path, "themes/default.json");
        EXPECT_TRUE(std::holds_alternative<AssetBytes>(source->read("themes/default.json")));
    }
    // False even though the archive holds an entry under "fonts/": the zip reader answers no for
    // any path.
    EXPECT_FALSE(zip->is_directory("fonts"));
    EXPECT_TRUE(folder.is_directory("fonts"));
    auto listing = std::get<AssetReadError>(zip->read_directory("fonts"));
    EXPECT_EQ(listing.kind, AssetReadError::Kind::Io);
    EXPECT_EQ(listing.message, "Directories are not supported in zip archives");
    // The folder holds a single font, so the comparison does not depend on listing order.
    EXPECT_EQ(std::get<std::vector<std::string>>(folder.read_directory("fonts")),
              (std::vector<std::string>{"fonts/Roboto-Light.ttf"}));
    // Letter case counts in the archive, and an unknown name is not found under the prefix.
    auto wrong_case = std::get<AssetReadError>(zip->read("Themes/default.json"));
    EXPECT_EQ(wrong_case.kind, AssetReadError::Kind::NotFound);
    // Unlike read_meta() above, a failed zip read names the full entry, prefix included.
    EXPECT_EQ(wrong_case.path, "assets/Themes/default.json");
    EXPECT_EQ(std::get<AssetReadError>(memory.read("x.json")).kind, AssetReadError::Kind::NotFound);
}

TEST_F(AssetServerTest, FailedLoadsCarryTheLoadersOrTheSourcesText) {
    testing_assets::zip_folder(root_, dir_ / "assets.zip");
    for (bool zip : {false, true}) {
        SCOPED_TRACE(zip ? "zip" : "folder");
        Stores stores;
        AssetServer server(zip ? zip_reader(dir_ / "assets.zip") : std::make_unique<FileAssetReader>(root_));
        stores.attach(server);
        // Must exist before finish_loading(), because failures are logged from the update() inside
        // it.
        log::Capture capture(log::Level::error);
        // The four loads fail at different points: the loader refuses the bytes, the source lacks
        // the file, the extension belongs to another type, and a path with ".." names a missing
        // file.
        auto broken = server.load<Palette>("themes/broken.json");
        auto missing = server.load<render::Image>("textures/missing.png");
        auto not_png = server.load<render::Image>("themes/default.json");
        auto bad_png = server.load<render::Image>("fonts/../themes/default.png");
        server.finish_loading();
        EXPECT_EQ(server.load_state(broken.id()), LoadState::Failed);
        EXPECT_EQ(server.failure(broken.id()), "Failed to load palette: expected an object");
        EXPECT_TRUE(capture.contains("Failed to load palette: expected an object"));
        EXPECT_EQ(stores.palettes.get(broken), nullptr);
        EXPECT_EQ(server.load_state(missing.id()), LoadState::Failed);
        // Searching backwards from position 0 tests for a prefix. The zip source adds the
        // archive's reason in brackets, so the whole text is not compared. If there were no
        // failure text, the empty string would not match and the check would fail.
        EXPECT_EQ(server.failure(missing.id()).value_or("").rfind(
                      zip ? "Path not found: assets/textures/missing.png" : "Path not found: textures/missing.png", 0),
                  0u);
        // Nothing was read for this one: the file exists, but the lookup fails before a job is
        // queued.
        EXPECT_EQ(server.failure(not_png.id()),
                  "No asset loader for themes/default.json: none registered for \".json\" files of this type");
        // Only the state is checked for the ".." path, not the text.
        EXPECT_EQ(server.load_state(bad_png.id()), LoadState::Failed);
        EXPECT_EQ(render::image_size(stores.images, missing), std::nullopt);
    }
}

TEST_F(AssetServerTest, LoadersReportUndecodableFiles) {
    // The eight signature bytes of a PNG are correct and only what follows is junk, so recognising
    // the signature is not enough to pass.
    testing_assets::write_text(root_ / "textures/fake.png", "\x89PNG\r\n\x1a\nthen nothing useful");
    // An MP3 frame header begins with a byte of all ones, which a run of one letter never
    // contains.
    testing_assets::write_text(root_ / "audio/fake.mp3", std::string(3000, 'q'));
    testing_assets::write_text(root_ / "fonts/fake.ttf", "hello");
    Stores stores;
    AssetServer server(std::make_unique<FileAssetReader>(root_));
    stores.attach(server);
    auto png = server.load<render::Image>("textures/fake.png");
    auto mp3 = server.load<AudioSource>("audio/fake.mp3");
    auto ttf = server.load<text::Font>("fonts/fake.ttf");
    server.finish_loading();
    // Only the start is compared; the rest is the decoder's own wording. The two checks below pin
    // the full text, so rewording either message means changing them too.
    EXPECT_EQ(server.failure(png.id()).value_or("").rfind("Failed to load image textures/fake.png: ", 0), 0u);
    EXPECT_EQ(server.failure(mp3.id()), "Failed to load audio audio/fake.mp3: Not an MP3 stream: no audio frame found");
    EXPECT_EQ(server.failure(ttf.id()), "Failed to load font fonts/fake.ttf: Not a usable font: FreeType error 85");
}

// Something at an asset's path that is no file is a read error that fails that one load: a folder
// (with or without a trailing slash), a FIFO that no one writes, a device.
TEST_F(AssetServerTest, APathThatIsNoRegularFileIsAReadError) {
    fs::create_directories(root_ / "themes/folder.json");
    // With no writer, a blocking open would hang here, so a regression shows up as a stuck test
    // instead of a failed check.
    ASSERT_EQ(::mkfifo((root_ / "themes/fifo.json").c_str(), 0600), 0);
    // Opening follows the link, so the reader examines the device behind it, which would supply
    // bytes without end.
    fs::create_symlink("/dev/zero", root_ / "themes/zero.json");
    FileAssetReader folder(root_);
    // The slash after a folder's name is valid and still opens the folder, hence Io for both
    // spellings.
    for (std::string path : {"themes/folder.json", "themes/folder.json/", "themes/fifo.json", "themes/zero.json"}) {
        SCOPED_TRACE(path);
        auto result = folder.read(path);
        ASSERT_TRUE(std::holds_alternative<AssetReadError>(result));
        EXPECT_EQ(std::get<AssetReadError>(result).kind, AssetReadError::Kind::Io);
    }
    // a file named with a trailing slash is not there
    EXPECT_EQ(std::get<AssetReadError>(folder.read("themes/default.json/")).kind, AssetReadError::Kind::NotFound);

    Stores stores;
    AssetServer server(std::make_unique<FileAssetReader>(root_));
    stores.attach(server);
    // The direct reads above cover the error kind; this part shows that the read thread carries on
    // to the next load after such a failure.
    auto broken = server.load<Palette>("themes/folder.json");
    auto good = server.load<Palette>("themes/default.json");
    server.finish_loading();
    EXPECT_EQ(server.load_state(broken.id()), LoadState::Failed);
    EXPECT_EQ(server.load_state(good.id()), LoadState::Loaded);
}

TEST_F(AssetServerTest, ReleasedHandlesFreeTheirData) {
    Stores stores;
    AssetServer server(std::make_unique<FileAssetReader>(root_));
    stores.attach(server);
    auto image = server.load<render::Image>("textures/ship.png");
    server.finish_loading();
    stores.images.upkeep();
    ASSERT_EQ(stores.images.size(), 1u);
    // Saved before the handle is dropped, to check later that the old id finds nothing.
    const auto old_id = image.id();
    image = {};
    // Dropping the handle is not enough for the size check; the store is given its upkeep first.
    stores.images.upkeep();
    EXPECT_EQ(stores.images.size(), 0u);
    EXPECT_EQ(stores.images.get(old_id), nullptr);

    // Loading the path again reads it anew.
    auto again = server.load<render::Image>("textures/ship.png");
    // No update() ran since the drop, so the server still knows the path. Its old id yields no
    // handle, and load() therefore reserves a new one.
    EXPECT_NE(again.id(), old_id);
    server.finish_loading();
    EXPECT_EQ(render::image_size(stores.images, again), (glm::uvec2{24, 16}));

    // A handle dropped while its load runs leaves nothing behind.
    auto dropped = server.load<text::Font>("fonts/Roboto-Light.ttf");
    // The value can enter the store only in finish_loading(), so the handle is gone before that
    // even if decoding is already done. Upkeep runs once on each side of it, to process the drop
    // and then whatever the finished load brought in.
    dropped = {};
    stores.fonts.upkeep();
    server.finish_loading();
    stores.fonts.upkeep();
    EXPECT_EQ(stores.fonts.size(), 0u);
}

TEST_F(AssetServerTest, FinishedLoadsLeaveNoRecordsOnceTheirAssetsAreDropped) {
    Stores stores;
    AssetServer server(std::make_unique<FileAssetReader>(root_));
    stores.attach(server);
    auto kept = server.load<render::Image>("textures/ship.png");
    server.finish_loading();
    // The kept image has lost its record and keeps one path entry, so this is 1.
    const std::size_t base = server.record_count();

    // The stores go first: update() asks them which assets and handles are still alive, and would
    // keep entries for dropped ones if it ran before them.
    auto upkeep = [&] {
        stores.images.upkeep();
        stores.palettes.upkeep();
        server.update();
    };
    // Later rounds load the same paths again, so entries that pile up or go stale after a drop
    // would show as a count above `base`.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::vector<Handle<render::Image>> images;
        std::vector<Handle<Palette>> palettes;
        for (int i = 0; i < 40; ++i) {
            const std::string name = "textures/copy" + std::to_string(i) + ".png";
            if (round == 0) fs::copy_file(root_ / "textures/ship.png", root_ / name);
            // Two images are pushed per step, so copy i sits at index 2 * i and the missing file i
            // at 2 * i + 1.
            images.push_back(server.load<render::Image>(name));
            // Failures of every kind: a missing file, bytes the loader refuses, no loader at all.
            images.push_back(server.load<render::Image>("textures/missing" + std::to_string(i) + ".png"));
            // Odd steps get the refused bytes and even ones the extension without a loader, so
            // palettes[1] below is the broken file.
            palettes.push_back(server.load<Palette>(i % 2 ? "themes/broken.json" : "themes/none.txt"));
        }
        server.finish_loading();
        upkeep();
        // While their handles live, the outcomes are still answered.
        EXPECT_EQ(server.load_state(images[0].id()), LoadState::Loaded);
        EXPECT_EQ(server.load_state(images[1].id()), LoadState::Failed);
        EXPECT_TRUE(server.failure(images[1].id()).has_value());
        EXPECT_EQ(server.load_state(palettes[1].id()), LoadState::Failed);
        // Index 6 is 2 * 3, the handle from the step that loaded copy3.
        EXPECT_EQ(server.load<render::Image>("textures/copy3.png"), images[6]);  // still the same asset
        // The 40 copies alone add 40 paths, and the 40 missing files add a path and a failed
        // record each.
        EXPECT_GT(server.record_count(), base);

        // Both vectors must be emptied, since a single remaining handle would keep its failure or
        // asset, and with it the path.
        images.clear();
        palettes.clear();
        upkeep();
        EXPECT_EQ(server.record_count(), base);
    }
    // A load whose handle goes while it runs leaves nothing either.
    server.load<render::Image>("textures/copy0.png");
    // The handle returned above was a temporary that died with its statement, so this load
    // finishes with no owner.
    server.finish_loading();
    upkeep();
    EXPECT_EQ(server.record_count(), base);
    // The cleanup must spare what is still held: this image has lived through each round.
    EXPECT_EQ(server.load_state(kept.id()), LoadState::Loaded);
}

TEST_F(AssetServerTest, LongSoundsStayEncodedToStream) {
    // Two seconds past the limit, so small differences in the encoded length cannot bring the
    // sound back under it.
    testing_sound::make_tone(root_ / "audio/music.mp3", kDecodeOnceSeconds + 2.0);
    Stores stores;
    AssetServer server(std::make_unique<FileAssetReader>(root_));
    stores.attach(server);
    auto music = server.load<AudioSource>("audio/music.mp3");
    server.finish_loading();
    // An ASSERT, because the next line dereferences the same pointer.
    ASSERT_NE(stores.audio.get(music), nullptr);
    EXPECT_TRUE(std::holds_alternative<audio::EncodedBytes>(stores.audio.get(music)->data));
}

}  // namespace
