/*
 * Writes small archives into a temporary folder and reads them back through ZipFileAssetReader.
 * The results of read go through text_of, which turns contents and errors alike into strings that
 * can be compared. Entries are found only below assets/, and directory listings and meta files are
 * refused. Some archives are damaged byte by byte with patch after they are written. An archive
 * that cannot be opened is fatal already in the constructor, and FatalThrows turns that stop into
 * an exception the test can catch.
 */
#include <gtest/gtest.h>

#include <thread>

#include "client/zip_asset_reader.hpp"
#include "engine/log/log.hpp"
#include "temp_dir.hpp"
#include "testing/zip_writer.hpp"

namespace {

using engine::AssetReadError;
using client::ZipFileAssetReader;
using testing_zip::Method;

// Folds the result into one string so that a single comparison covers success and failure. An
// error keeps its kind as a prefix, with the path for a missing entry and the message for an I/O
// error.
std::string text_of(const std::variant<engine::AssetBytes, AssetReadError>& result) {
    if (auto* error = std::get_if<AssetReadError>(&result)) {
        return error->kind == AssetReadError::Kind::NotFound ? "not found: " + error->path : "io: " + error->message;
    }
    const auto& bytes = std::get<std::vector<std::uint8_t>>(result);
    return {bytes.begin(), bytes.end()};
}

TEST(ZipFileAssetReader, ReadsEntriesUnderTheAssetsFolder) {
    client::testing::TempDir dir;
    auto zip = dir.path() / "assets.zip";
    testing_zip::write_zip(zip, {{"assets/themes/default.json", "{\"theme\": 1}", Method::Deflate},
                                 {"assets/fonts/a.ttf", std::string(100000, 'x'), Method::Zstandard},
                                 {"assets/audio/s.mp3", "stored", Method::Stored},
                                 {"top.txt", "top", Method::Stored}});
    ZipFileAssetReader reader{zip.string()};
    EXPECT_EQ(text_of(reader.read("themes/default.json")), "{\"theme\": 1}");
    EXPECT_EQ(text_of(reader.read("fonts/a.ttf")), std::string(100000, 'x'));
    EXPECT_EQ(text_of(reader.read("audio/s.mp3")), "stored");
    // The reader puts "assets/" in front of the requested path, so the entry top.txt exists but
    // cannot be reached. The next two lines show that names are case-sensitive and that a folder
    // is not an entry.
    EXPECT_EQ(text_of(reader.read("top.txt")), "not found: assets/top.txt");
    EXPECT_EQ(text_of(reader.read("Themes/default.json")), "not found: assets/Themes/default.json");
    EXPECT_EQ(text_of(reader.read("fonts")), "not found: assets/fonts");

    EXPECT_FALSE(reader.is_directory("fonts"));
    EXPECT_EQ(text_of(reader.read_meta("fonts/a.ttf")), "not found: fonts/a.ttf");
    auto listing = std::get<AssetReadError>(reader.read_directory("fonts"));
    EXPECT_EQ(listing.kind, AssetReadError::Kind::Io);
    EXPECT_EQ(listing.message, "Directories are not supported in ZipFileAssetReader");

    // Reads from several threads at once are serialised and all succeed.
    std::vector<std::thread> threads;
    std::vector<std::string> results(8);
    for (std::size_t i = 0; i < results.size(); ++i) {
        // The index is captured by value because the loop goes on changing it while threads run.
        // Each thread writes only its own element of a vector that is already at full size, so the
        // results need no lock; they are read after the joins.
        threads.emplace_back([&, i] { results[i] = text_of(reader.read(i % 2 ? "audio/s.mp3" : "fonts/a.ttf")); });
    }
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i], i % 2 ? "stored" : std::string(100000, 'x'));
    }
}

TEST(ZipFileAssetReader, TopLevelEntriesAreNeverFound) {
    client::testing::TempDir dir;
    auto zip = dir.path() / "flat.zip";
    testing_zip::write_zip(zip, {{"themes/default.json", "{}", Method::Deflate}});
    ZipFileAssetReader reader{zip.string()};
    EXPECT_EQ(text_of(reader.read("themes/default.json")), "not found: assets/themes/default.json");
}

// Patches the bytes of a written archive: `at` counts from the first occurrence of `marker`.
void patch(const std::filesystem::path& zip, std::string_view marker, std::size_t at, char value, bool all = false) {
    std::string bytes = client::testing::read_file(zip);
    for (auto pos = bytes.find(marker); pos != std::string::npos; pos = bytes.find(marker, pos + 1)) {
        // One byte is replaced by another, so the length and the offsets stored in the archive
        // stay valid. The marker's position plus at must lie within the file.
        bytes[pos + at] = value;
        if (!all) break;
    }
    std::ofstream{zip, std::ios::binary | std::ios::trunc} << bytes;
}

TEST(ZipFileAssetReader, UnsupportedMethodIsNotFoundAndCorruptDataIsAnIoError) {
    client::testing::TempDir dir;
    auto unsupported = dir.path() / "method.zip";
    testing_zip::write_zip(unsupported, {{"assets/a.bin", "payload", Method::Stored}});
    patch(unsupported, "PK\x03\x04", 8, 99, false);  // local header's method
    // A zip file records the compression method twice, so both copies are changed to keep the
    // headers in agreement with each other.
    patch(unsupported, "PK\x01\x02", 10, 99, false); // central directory's method
    EXPECT_EQ(text_of(ZipFileAssetReader{unsupported.string()}.read("a.bin")), "not found: assets/a.bin");

    auto corrupt = dir.path() / "corrupt.zip";
    testing_zip::write_zip(corrupt, {{"assets/a.bin", "payload", Method::Stored}});
    // The data changes but the stored CRC-32 does not, so the entry is found and then fails while
    // it is read. That makes it an I/O error and not a missing entry.
    patch(corrupt, "payload", 0, 'P');
    EXPECT_TRUE(text_of(ZipFileAssetReader{corrupt.string()}.read("a.bin")).starts_with("io: "));
}

TEST(ZipFileAssetReader, MissingOrBrokenArchiveStopsTheProgram) {
    engine::log::FatalThrows throws;
    client::testing::TempDir dir;
    auto missing = (dir.path() / "none.zip").string();
    EXPECT_THROW(
        {
            try {
                ZipFileAssetReader{missing};
            } catch (const engine::log::FatalError& e) {
                EXPECT_EQ(std::string{e.what()}, "Failed to read asset for path " + missing);
                // Thrown again so that the outer EXPECT_THROW still sees it; the inner catch is
                // there only to check the message.
                throw;
            }
        },
        engine::log::FatalError);
    auto not_zip = dir.write("x.zip", "this is no zip archive at all");
    try {
        ZipFileAssetReader{not_zip.string()};
        ADD_FAILURE() << "no fatal stop";
    } catch (const engine::log::FatalError& e) {
        EXPECT_TRUE(std::string_view{e.what()}.starts_with("Failed to open zip file")) << e.what();
    }
}

}  // namespace
