#include "client/zip_asset_reader.hpp"

#include <fstream>

#include "engine/log/log.hpp"

namespace client {

namespace {

engine::ZipArchive open_archive(const std::string& assets_path) {
    if (!std::ifstream{assets_path, std::ios::binary}) {
        engine::log::fatal("Failed to read asset for path {}", assets_path);
    }
    auto opened = engine::ZipArchive::open(assets_path);
    if (auto* error = std::get_if<engine::ZipError>(&opened)) {
        engine::log::fatal("Failed to open zip file{}", error->message.empty() ? "" : ": " + error->message);
    }
    return std::move(std::get<engine::ZipArchive>(opened));
}

}  // namespace

ZipFileAssetReader::ZipFileAssetReader(std::string assets_path)
    : archive_{std::make_shared<Locked>(open_archive(assets_path))} {}

std::variant<std::vector<std::uint8_t>, AssetReadError> ZipFileAssetReader::read(
    std::string_view path) const {
    std::lock_guard lock{archive_->mutex};
    std::string entry_name = "assets/" + std::string{path};
    auto entry = archive_->archive.find(entry_name);
    if (std::holds_alternative<engine::ZipError>(entry)) {
        return AssetReadError{AssetReadError::Kind::NotFound, entry_name};
    }
    auto content = archive_->archive.read(*std::get<const engine::ZipEntry*>(entry));
    if (auto* error = std::get_if<engine::ZipError>(&content)) {
        using K = engine::ZipError::Kind;
        if (error->kind == K::Corrupt || error->kind == K::Io) {
            return AssetReadError{AssetReadError::Kind::Io, error->message};
        }
        // The entry's data cannot be located or its method is not supported.
        return AssetReadError{AssetReadError::Kind::NotFound, entry_name};
    }
    return std::move(std::get<std::vector<std::uint8_t>>(content));
}

AssetReadError ZipFileAssetReader::read_meta(std::string_view path) const {
    return {AssetReadError::Kind::NotFound, std::string{path}};
}

AssetReadError ZipFileAssetReader::read_directory(std::string_view) const {
    return {AssetReadError::Kind::Io, "Directories are not supported in ZipFileAssetReader"};
}

bool ZipFileAssetReader::is_directory(std::string_view) const { return false; }

}  // namespace client
