#pragma once
// Small global records shared by several parts of the client.

#include <cstdint>
#include <string>

namespace client::resources {

// How the assets are shipped.
enum class AssetFormat : std::uint8_t {
    Folder,  // files under `assets_path`
    Zip,     // `assets_path` is a zip archive
};

// Where the lobby service is and where the assets are; fixed after start-up.
struct ApplicationConfiguration {
    std::string lobby_base_url;
    std::string assets_path;
    AssetFormat asset_format = AssetFormat::Folder;
};

}  // namespace client::resources
