#include "engine/asset/plugin.hpp"

#include "engine/audio/source.hpp"

namespace engine {

void init_asset_server(World& world, const std::string& root) {
    std::unique_ptr<AssetReader> source;
    if (auto* factory = world.get_resource<AssetSourceFactory>()) source = factory->make();
    if (!source) source = std::make_unique<FileAssetReader>(root);
    world.insert_resource(AssetServer(std::move(source)));
    init_asset<Image>(world);
    init_asset<FontData>(world);
    init_asset<AudioSource>(world);
    register_asset_loader<Image>(world, {"png"}, load_png);
    register_asset_loader<FontData>(world, {"ttf", "otf"}, load_font);
    register_asset_loader<AudioSource>(world, {"mp3"}, load_mp3);
}

void update_asset_server(World& world) {
    if (auto* server = world.get_resource_mut_unmarked<AssetServer>()) server->update();
}

}  // namespace engine
