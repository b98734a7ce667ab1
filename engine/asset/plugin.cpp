#include "engine/asset/plugin.hpp"

#include "engine/audio/source.hpp"

namespace engine {

void AssetPlugin::build(App& app) const {
    World& world = app.world();
    std::unique_ptr<AssetReader> source;
    if (auto* factory = world.get_resource<AssetSourceFactory>()) source = factory->make();
    if (!source) source = std::make_unique<FileAssetReader>(file_path);
    world.insert_resource(AssetServer(std::move(source)));
    register_asset<render::Image>(app, {"png"}, load_png);
    register_asset<text::Font>(app, {"ttf", "otf"}, load_font);
    register_asset<AudioSource>(app, {"mp3"}, load_mp3);
    app.add_systems(First, update_asset_server);
}

void update_asset_server(World& world) {
    if (auto* server = world.get_resource_mut_unmarked<AssetServer>()) server->update();
}

}  // namespace engine
