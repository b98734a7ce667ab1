#pragma once
// The asset source of a zip archive: asset path P is the archive's entry "assets/" + P.

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/asset/reader.hpp"

namespace client {

class ZipFileAssetReader final : public engine::AssetReader {
public:
    // Opens the archive for the whole run; a missing or broken archive stops the program.
    explicit ZipFileAssetReader(const std::string& assets_path);

    // One whole entry is located and read at a time, whichever thread asks.
    std::variant<engine::AssetBytes, engine::AssetReadError> read(std::string_view path) override;
    bool is_directory(std::string_view path) override;
    std::variant<std::vector<std::string>, engine::AssetReadError> read_directory(
        std::string_view path) override;
    std::variant<engine::AssetBytes, engine::AssetReadError> read_meta(std::string_view path) override;

private:
    std::shared_ptr<engine::ZipAssetReader> archive_;
};

}  // namespace client
