/*
 * Serves asset reads from one zip archive that is opened in the constructor and kept in archive_.
 * Only read reaches the archive; the directory and meta queries are answered with fixed results.
 */
#include "client/zip_asset_reader.hpp"

#include <fstream>

#include "engine/log/log.hpp"

namespace client {

namespace {

std::shared_ptr<engine::ZipAssetReader> open_archive(const std::string& assets_path) {
    // Tried first so that a file that cannot be opened is reported with its path, apart from a
    // file that is no valid zip.
    if (!std::ifstream{assets_path, std::ios::binary}) {
        engine::log::fatal("Failed to read asset for path {}", assets_path);
    }
    auto opened = engine::ZipArchive::open(assets_path);
    if (auto* error = std::get_if<engine::ZipError>(&opened)) {
        engine::log::fatal("Failed to open zip file: {}", error->message);
    }
    // fatal stops the program, so the variant holds an archive here; std::get would throw on an
    // error.
    return std::make_shared<engine::ZipAssetReader>(std::move(std::get<engine::ZipArchive>(opened)),
                                                    "assets/");
}

}  // namespace

ZipFileAssetReader::ZipFileAssetReader(const std::string& assets_path)
    : archive_{open_archive(assets_path)} {}

std::variant<engine::AssetBytes, engine::AssetReadError> ZipFileAssetReader::read(std::string_view path) {
    return archive_->read(path);
}

bool ZipFileAssetReader::is_directory(std::string_view) { return false; }

std::variant<std::vector<std::string>, engine::AssetReadError> ZipFileAssetReader::read_directory(
    std::string_view path) {
    return engine::AssetReadError::io(std::string{path}, "Directories are not supported in ZipFileAssetReader");
}

// Reports each path as having no meta data, even if the archive holds such an entry.
std::variant<engine::AssetBytes, engine::AssetReadError> ZipFileAssetReader::read_meta(std::string_view path) {
    return engine::AssetReadError::not_found(std::string{path});
}

}  // namespace client
