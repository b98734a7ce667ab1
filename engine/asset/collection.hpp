#pragma once
// Asset collections: resources whose fields are handles loaded from fixed paths, assembled and
// inserted once every file has loaded.
//
//   struct FontAssets {
//       Handle<text::Font> regular;
//       static void describe(AssetCollection<FontAssets>& c) { c.file(&FontAssets::regular, "fonts/a.ttf"); }
//   };
//   LoadingPass pass;  pass.add<FontAssets>();
//   pass.begin(world);            // requests every file of every collection at once
//   pass.poll(world);             // each frame: inserts finished collections; Done, Loading or Failed

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/asset/server.hpp"
#include "engine/ecs/world.hpp"

namespace engine {

// The field list of collection C: files to load and fields generated at assembly.
template <class C>
class AssetCollection {
public:
    // A field holding the handle of the asset at `path`.
    template <class T>
    AssetCollection& file(Handle<T> C::*field, std::string path) {
        files_.push_back([field, path = std::move(path)](AssetServer& server) {
            Handle<T> handle = server.load<T>(path);
            Field f;
            f.state = [&server, id = handle.id()] { return server.load_state(id); };
            f.assign = [field, handle](C& c, World&) { c.*field = handle; };
            return f;
        });
        return *this;
    }
    // A field computed when the collection is assembled (for example a layout added to a store).
    template <class V>
    AssetCollection& generated(V C::*field, std::function<V(World&)> make) {
        generated_.push_back([field, make = std::move(make)](C& c, World& world) { c.*field = make(world); });
        return *this;
    }

private:
    friend class LoadingPass;
    struct Field {
        std::function<LoadState()> state;
        std::function<void(C&, World&)> assign;
    };
    std::vector<std::function<Field(AssetServer&)>> files_;
    std::vector<std::function<void(C&, World&)>> generated_;
};

// The collections of one loading state, in their declared order.
class LoadingPass {
public:
    enum class Status { Loading, Done, Failed };

    template <class C>
    LoadingPass& add() {
        collections_.push_back([](AssetServer& server) {
            AssetCollection<C> description;
            C::describe(description);
            auto fields = std::make_shared<std::vector<typename AssetCollection<C>::Field>>();
            for (auto& start : description.files_) fields->push_back(start(server));
            Pending pending;
            pending.state = [fields] {
                LoadState worst = LoadState::Loaded;
                for (auto& f : *fields) {
                    LoadState s = f.state();
                    if (s == LoadState::Failed) return LoadState::Failed;
                    if (s != LoadState::Loaded) worst = LoadState::Loading;
                }
                return worst;
            };
            pending.exists = [](const World& world) { return world.has_resource<C>(); };
            pending.assemble = [fields, generated = description.generated_](World& world) {
                C collection{};
                for (auto& f : *fields) f.assign(collection, world);
                for (auto& g : generated) g(collection, world);
                world.insert_resource(std::move(collection));
            };
            return pending;
        });
        return *this;
    }

    // Requests every file of every collection; a missing AssetServer is a fatal stop.
    void begin(World& world);
    // Inserts each collection whose files have all loaded. Failed once any file failed
    // (for good: the pass never completes); Done when every collection exists.
    Status poll(World& world);

private:
    struct Pending {
        std::function<LoadState()> state;
        std::function<bool(const World&)> exists;
        std::function<void(World&)> assemble;
    };
    std::vector<std::function<Pending(AssetServer&)>> collections_;
    std::vector<Pending> pending_;
    bool failed_ = false;
};

}  // namespace engine
