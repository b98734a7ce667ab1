#pragma once
// The asset server: loads files by path on I/O threads into typed stores, with a load state per asset.
//
//   AssetServer server(std::make_unique<FileAssetReader>("assets"));
//   server.register_store(images);                  // images: Assets<render::Image>, lives as long as the server
//   server.register_loader<render::Image>({"png"}, load_png);
//   Handle<render::Image> h = server.load<render::Image>("textures/nebula.png");
//   ... each frame: server.update();               // finished loads enter their stores
//   server.load_state(h) == LoadState::Loaded;

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <typeindex>
#include <variant>
#include <vector>

#include "engine/asset/reader.hpp"
#include "engine/ecs/assets.hpp"
#include "engine/ecs/type_name.hpp"
#include "engine/log/log.hpp"

namespace engine {

enum class LoadState { NotLoaded, Loading, Loaded, Failed };

// A loader turns a file's bytes into an asset, or says why it cannot.
template <class T>
using AssetLoader = std::function<std::variant<T, std::string>(AssetBytes bytes, std::string_view path)>;

class AssetServer {
public:
    // `loader_threads` run loaders beside the one thread that reads the source.
    explicit AssetServer(std::unique_ptr<AssetReader> source, std::size_t loader_threads = 2);
    AssetServer(AssetServer&&) noexcept = default;
    AssetServer& operator=(AssetServer&&) noexcept = default;
    ~AssetServer();

    // The store that loads of T fill; it must outlive every update() of this server.
    template <class T>
    void register_store(Assets<T>& store);
    // Loads of T whose path ends in ".ext" for one of `extensions` (no dot, any case) use `loader`.
    template <class T>
    void register_loader(std::vector<std::string> extensions, AssetLoader<T> loader);

    // Starts loading `path` (relative to the asset root, "/" separated), or hands out the
    // asset of that path that is already loading or loaded.
    template <class T>
    Handle<T> load(std::string_view path);

    template <class T>
    LoadState load_state(AssetId<T> id) const {
        return state_of(typeid(T), id.index, id.generation);
    }
    // Loaded, and so is everything it depends on (these loaders' assets have no dependencies).
    template <class T>
    bool is_loaded_with_dependencies(AssetId<T> id) const {
        return load_state(id) == LoadState::Loaded;
    }
    // The loader's (or the source's) text for a failed load.
    template <class T>
    std::optional<std::string> failure(AssetId<T> id) const {
        return failure_of(typeid(T), id.index, id.generation);
    }

    // Main thread, once a frame: moves finished loads into their stores and logs failures, then
    // forgets what it no longer needs to answer for: a loaded asset's state comes from its store,
    // a failure is kept while a handle of it lives, a path while its asset lives.
    void update();
    // The entries the server keeps (loads in flight, failures, paths of live assets): returns to
    // its earlier value once the assets loaded since are dropped and the stores' upkeep ran.
    std::size_t record_count() const { return s_->records.size() + s_->by_path.size(); }
    // Blocks until no load is queued or running, then runs update(): for tests and tools.
    void finish_loading();

private:
    struct Key {
        std::type_index type;
        std::uint32_t index, generation;
        auto operator<=>(const Key&) const = default;
    };
    // A load in flight, or a failed one.
    struct Record {
        std::string path;
        LoadState state = LoadState::Loading;
        std::string failure;
    };
    // A registered store, with what the server asks of it by plain id.
    struct Store {
        void* store = nullptr;
        bool (*contains)(const void* store, std::uint32_t index, std::uint32_t generation) = nullptr;
        bool (*has_handle)(void* store, std::uint32_t index, std::uint32_t generation) = nullptr;
    };
    // A finished job: `apply` puts the value into its store; without it the load failed.
    struct Done {
        Key key;
        std::function<void()> apply;
        std::string failure;
    };
    struct Loader {
        std::type_index type;
        std::function<void(AssetBytes, std::string_view, Key, std::function<void(Done)>)> run;
    };

    // Everything the I/O threads share sits behind one pointer, so the server can move.
    struct Shared {
        std::unique_ptr<AssetReader> source;
        std::map<std::type_index, Store> stores;
        std::map<std::string, Loader> loaders;                            // by lower-case extension
        std::map<Key, Record> records;                                    // main thread
        std::map<std::pair<std::type_index, std::string>, Key> by_path;  // main thread

        // Reads run on one thread (a zip source serialises them anyway); loaders run on the
        // others, so decoding never waits behind a read.
        struct Queue {
            std::deque<std::function<void()>> jobs;  // guarded by mutex
            std::condition_variable ready;
        };
        std::mutex mutex;
        Queue reads, decodes;
        std::condition_variable idle;
        std::vector<Done> done;   // guarded by mutex
        std::size_t busy = 0;     // loads started and not finished; guarded by mutex
        bool stopping = false;    // guarded by mutex
        std::vector<std::thread> threads;

        template <class T>
        Assets<T>& store();
        void push(Queue& queue, std::function<void()> job);
        void work(Queue& queue);
        // Ends one load (each load ends exactly once).
        void finish(Done d);
    };

    LoadState state_of(std::type_index type, std::uint32_t index, std::uint32_t generation) const;
    bool in_store(const Key& key) const;
    bool has_handle(const Key& key) const;
    std::optional<std::string> failure_of(std::type_index type, std::uint32_t index, std::uint32_t generation) const;
    const Loader* loader_for(std::string_view path, std::type_index type, std::string& error) const;
    void start(std::string path, Key key, const Loader* loader, std::string error);

    std::unique_ptr<Shared> s_;
};

template <class T>
void AssetServer::register_store(Assets<T>& store) {
    s_->stores[typeid(T)] = Store{
        &store,
        [](const void* s, std::uint32_t index, std::uint32_t generation) {
            return static_cast<const Assets<T>*>(s)->contains(AssetId<T>{index, generation});
        },
        [](void* s, std::uint32_t index, std::uint32_t generation) {
            return static_cast<Assets<T>*>(s)->handle(AssetId<T>{index, generation}).is_valid();
        }};
}

template <class T>
Assets<T>& AssetServer::Shared::store() {
    auto it = stores.find(typeid(T));
    if (it == stores.end()) log::fatal("No asset store for {} registered with the asset server", type_name<T>());
    return *static_cast<Assets<T>*>(it->second.store);
}

template <class T>
void AssetServer::register_loader(std::vector<std::string> extensions, AssetLoader<T> loader) {
    auto run = [s = s_.get(), loader = std::move(loader)](AssetBytes bytes, std::string_view path, Key key,
                                                  std::function<void(Done)> report) {
        auto result = loader(std::move(bytes), path);
        if (auto* error = std::get_if<std::string>(&result)) {
            report(Done{key, {}, std::move(*error)});
            return;
        }
        auto value = std::make_shared<T>(std::move(std::get<T>(result)));
        report(Done{key, [s, key, value] { s->store<T>().insert(AssetId<T>{key.index, key.generation}, std::move(*value)); }, {}});
    };
    for (std::string& ext : extensions) {
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        s_->loaders.insert_or_assign(ext, Loader{typeid(T), run});
    }
}

template <class T>
Handle<T> AssetServer::load(std::string_view path) {
    Assets<T>& assets = s_->store<T>();
    const std::type_index type = typeid(T);
    if (auto it = s_->by_path.find({type, std::string(path)}); it != s_->by_path.end()) {
        // A released asset's id finds no handle: load it anew.
        if (Handle<T> existing = assets.handle(AssetId<T>{it->second.index, it->second.generation})) return existing;
    }
    Handle<T> handle = assets.reserve_handle();
    const Key key{type, handle.id().index, handle.id().generation};
    std::string error;
    const Loader* loader = loader_for(path, type, error);
    start(std::string(path), key, loader, std::move(error));
    return handle;
}

}  // namespace engine
