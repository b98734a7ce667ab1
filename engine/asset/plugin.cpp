/*
 * Builds the asset server over the factory's reader, or over a folder when no factory supplies
 * one, and schedules its update.
 */
#include "engine/asset/plugin.hpp"

namespace engine {

void AssetPlugin::build(App& app) const {
    World& world = app.world();
    std::unique_ptr<AssetReader> source;
    if (auto* factory = world.get_resource<AssetSourceFactory>()) source = factory->make();
    if (!source) source = std::make_unique<FileAssetReader>(file_path);
    world.insert_resource(AssetServer(std::move(source)));
    // Taking the resource out of the world runs each waiting registration once, and only after the
    // server they need exists.
    if (auto pending = world.remove_resource<PendingAssetTypes>()) {
        AssetServer& server = world.resource_mut<AssetServer>();
        for (auto& registration : pending->types) registration(world, server);
    }
    app.add_systems(First, update_asset_server);
}

void update_asset_server(World& world) {
    if (auto* server = world.get_resource_mut_unmarked<AssetServer>()) server->update();
}

}  // namespace engine
