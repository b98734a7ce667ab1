#pragma once
// Reads assets from one zip archive, every asset path P stored as the entry "assets/" + P.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/asset/zip_archive.hpp"

namespace client {

// An asset read that failed: the entry is not there (or cannot be located), or reading it failed.
struct AssetReadError {
    enum class Kind { NotFound, Io };
    Kind kind = Kind::NotFound;
    std::string text;  // the entry name when not found, the error's text otherwise
};

class ZipFileAssetReader {
public:
    // Opens the archive for the whole run; a missing or broken archive stops the program.
    explicit ZipFileAssetReader(std::string assets_path);

    // The whole content of entry "assets/" + path. One entry is located and read at a time.
    std::variant<std::vector<std::uint8_t>, AssetReadError> read(std::string_view path) const;
    AssetReadError read_meta(std::string_view path) const;
    AssetReadError read_directory(std::string_view path) const;
    bool is_directory(std::string_view path) const;

private:
    struct Locked {
        explicit Locked(engine::ZipArchive a) : archive{std::move(a)} {}
        std::mutex mutex;
        engine::ZipArchive archive;
    };
    std::shared_ptr<Locked> archive_;
};

}  // namespace client
