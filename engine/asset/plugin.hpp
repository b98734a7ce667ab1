#pragma once
// Setting up the asset server in a world: its source, the stores it fills, and the default loaders.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/asset/image.hpp"
#include "engine/asset/server.hpp"
#include "engine/ecs/world.hpp"

namespace engine {

// Builds the reader of the default asset source in place of the folder under the asset root.
// Insert it before the asset server is created; it is called once, then.
struct AssetSourceFactory {
    std::function<std::unique_ptr<AssetReader>()> make;
};

// Creates the AssetServer resource over the registered source (or the folder `root`), with the
// image, font and audio stores and their loaders (png, ttf, mp3).
void init_asset_server(World& world, const std::string& root);

// The store of T, created if needed and filled by the server's loads.
template <class T>
Assets<T>& init_asset(World& world) {
    Assets<T>& store = world.init_resource<Assets<T>>();
    world.resource_mut<AssetServer>().register_store(store);
    return store;
}

template <class T>
void register_asset_loader(World& world, std::vector<std::string> extensions, AssetLoader<T> loader) {
    world.resource_mut<AssetServer>().register_loader<T>(std::move(extensions), std::move(loader));
}

// First stage: moves finished loads into their stores.
void update_asset_server(World& world);

}  // namespace engine
