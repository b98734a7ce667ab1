#pragma once
// The asset plugin: the asset server over its source, the stores it fills, loaders by extension,
// and loading states whose collections move the state machine on.
//
//   app.insert_resource(AssetSourceFactory{[path] { return make_zip_reader(path); }});  // optional
//   app.add_plugins(AssetPlugin{.file_path = "/opt/game/assets"});
//   register_asset<Theme>(app, {"json"}, load_theme);   // before or after AssetPlugin
// The engine's modules register their own types the same way (images and fonts: the render data
// plugin; sounds: the audio plugin).
//   add_loading_state(app, GameState::LoadingPass1, GameState::LoadingPass2,
//                     LoadingPass().add<FontAssets>().add<ThemeAssets>());

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/asset/collection.hpp"
#include "engine/asset/server.hpp"

namespace engine {

// Builds the reader of the default asset source in place of the folder under the asset root.
// Insert it before AssetPlugin is added; the plugin calls it once, when it creates the server.
struct AssetSourceFactory {
    std::function<std::unique_ptr<AssetReader>()> make;
};

// Adds the AssetServer resource over the registered source (or the folder `file_path`), with the
// stores and loaders of every asset type registered so far, and the First-stage system that moves
// finished loads into their stores.
struct AssetPlugin {
    std::string file_path = "assets";
    void build(App& app) const;
};

// Asset types registered before the asset server exists; AssetPlugin registers them with it.
struct PendingAssetTypes {
    std::vector<std::function<void(World&, AssetServer&)>> types;
};

// Registers asset type T: its store (freed handles are released once a frame) and its loader
// for paths ending in one of `extensions`. Without an asset server yet, the registration waits
// for AssetPlugin, so modules can register their types in any plugin order.
template <class T>
void register_asset(App& app, std::vector<std::string> extensions, AssetLoader<T> loader) {
    app.init_asset<T>();
    auto registration = [extensions = std::move(extensions), loader = std::move(loader)](World& world,
                                                                                          AssetServer& server) {
        server.register_store(world.resource_mut<Assets<T>>());
        server.register_loader<T>(extensions, loader);
    };
    if (auto* server = app.world().get_resource_mut_unmarked<AssetServer>())
        registration(app.world(), *server);
    else
        app.world().init_resource<PendingAssetTypes>().types.push_back(std::move(registration));
}

// Declares `state` a loading state: on entering it, every file of `pass` is requested; each
// frame in it, complete collections become resources; once all exist (and none failed) the
// next state is `next`. A failed pass never leaves the state.
template <class S>
void add_loading_state(App& app, S state, S next, LoadingPass pass) {
    auto shared = std::make_shared<LoadingPass>(std::move(pass));
    app.add_systems(OnEnter<S>{state}, [shared](World& world) { shared->begin(world); });
    app.add_systems(Update, system([shared, next](World& world) {
                                if (shared->poll(world) == LoadingPass::Status::Done)
                                    world.resource<NextState<S>>().set(next);
                            }).run_if(in_state(state)));
}

// First stage: moves finished loads into their stores.
void update_asset_server(World& world);

}  // namespace engine
