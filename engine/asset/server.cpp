/*
 * Carries each load through a read queue and a decode queue, then waits for the main thread to
 * collect the result. start() records the load and queues the read, the read job queues the
 * decode, and the decode job reports through finish() into `done`. update() swaps that list out
 * and puts values into their stores or marks failures. The queues, `done`, `busy` and `stopping`
 * are shared under one mutex, while the records and the path map are touched only outside the
 * worker jobs and need no lock.
 */
#include "engine/asset/server.hpp"

#include "engine/log/log.hpp"

namespace engine {
namespace {
constexpr log::Logger kLog{"engine::asset"};
}

AssetServer::AssetServer(std::unique_ptr<AssetReader> source, std::size_t loader_threads)
    : s_(std::make_unique<Shared>()) {
    s_->source = std::move(source);
    // The threads capture the Shared object, not the server, so moving the server leaves their
    // pointer valid. The source is set before the first of them starts.
    s_->threads.emplace_back([s = s_.get()] { s->work(s->reads); });
    // At least one decode thread runs even for a count of 0; otherwise queued decodes would never
    // finish and finish_loading() would block.
    for (std::size_t i = 0; i < std::max<std::size_t>(loader_threads, 1); ++i)
        s_->threads.emplace_back([s = s_.get()] { s->work(s->decodes); });
}

AssetServer::~AssetServer() {
    // A moved-from server has no shared state and nothing to stop.
    if (!s_) return;
    {
        std::lock_guard lock(s_->mutex);
        s_->stopping = true;
        s_->reads.jobs.clear();
        s_->decodes.jobs.clear();
    }
    s_->reads.ready.notify_all();
    s_->decodes.ready.notify_all();
    // Jobs already running complete first. The join must come before Shared is destroyed, because
    // they still use it.
    for (auto& t : s_->threads) t.join();
}

const AssetServer::Loader* AssetServer::loader_for(std::string_view path, std::type_index type, std::string& error) const {
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    // A dot counts only in the last path segment: "pack.v2/ship" has its dot before the slash and
    // so has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        error = "No asset loader for " + std::string(path) + ": the path has no file extension";
        return nullptr;
    }
    std::string ext(path.substr(dot + 1));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto it = s_->loaders.find(ext);
    // An extension maps to one loader, so asking for another asset type under it is an error, not
    // a fallback.
    if (it == s_->loaders.end() || it->second.type != type) {
        error = "No asset loader for " + std::string(path) + ": none registered for \"." + ext + "\" files of this type";
        return nullptr;
    }
    return &it->second;
}

void AssetServer::start(std::string path, Key key, const Loader* loader, std::string error) {
    s_->records[key] = Record{path, LoadState::Loading, {}};
    // Replaces the key of an earlier, released asset of the same path.
    s_->by_path.insert_or_assign({key.type, path}, key);
    if (!loader) {
        std::lock_guard lock(s_->mutex);
        // The failure goes through `done` like any other, so the load reads as Loading until the
        // next update(). It never counts as busy.
        s_->done.push_back(Done{key, {}, std::move(error)});
        return;
    }
    {
        std::lock_guard lock(s_->mutex);
        // Counted before the job is queued: a fast worker could otherwise reach finish() first and
        // take the unsigned count below zero.
        ++s_->busy;
    }
    s_->push(s_->reads, [s = s_.get(), path = std::move(path), key, run = loader->run] {
        auto read = s->source->read(path);
        if (auto* e = std::get_if<AssetReadError>(&read)) {
            s->finish(Done{key, {}, e->message});
            return;
        }
        // std::function needs a copyable job; the shared pointer lets it be copied without copying
        // the file's bytes.
        s->push(s->decodes, [s, path, key, run, bytes = std::make_shared<AssetBytes>(std::move(std::get<AssetBytes>(read)))] {
            run(std::move(*bytes), path, key, [s](Done done) { s->finish(std::move(done)); });
        });
    });
}

void AssetServer::Shared::push(Queue& queue, std::function<void()> job) {
    {
        std::lock_guard lock(mutex);
        queue.jobs.push_back(std::move(job));
    }
    queue.ready.notify_one();
}

void AssetServer::Shared::finish(Done d) {
    {
        std::lock_guard lock(mutex);
        done.push_back(std::move(d));
        // Lowered under the same lock that adds the result, so whoever sees 0 also finds every
        // finished load in `done`.
        --busy;
    }
    idle.notify_all();
}

void AssetServer::Shared::work(Queue& queue) {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex);
            queue.ready.wait(lock, [&] { return stopping || !queue.jobs.empty(); });
            if (stopping) return;
            job = std::move(queue.jobs.front());
            queue.jobs.pop_front();
        }
        // Runs unlocked, because jobs call push() and finish(), which take this same mutex.
        job();
    }
}

void AssetServer::update() {
    std::vector<Done> finished;
    {
        std::lock_guard lock(s_->mutex);
        // Taking the list out keeps the lock short; workers can report while values enter their
        // stores.
        finished.swap(s_->done);
    }
    for (Done& done : finished) {
        auto it = s_->records.find(done.key);
        if (it == s_->records.end()) continue;
        if (done.apply) {
            done.apply();  // from here on the store answers for it
            s_->records.erase(it);
        } else {
            it->second.state = LoadState::Failed;
            it->second.failure = std::move(done.failure);
            kLog.error("Failed to load asset {}: {}", it->second.path, it->second.failure);
        }
    }
    // Failed records go first, since the path cleanup below keeps any path that still has a
    // record. A failure whose last handle is gone thus loses both entries in one call.
    std::erase_if(s_->records, [&](const auto& r) { return r.second.state == LoadState::Failed && !has_handle(r.first); });
    std::erase_if(s_->by_path, [&](const auto& p) { return !s_->records.contains(p.second) && !in_store(p.second); });
}

bool AssetServer::in_store(const Key& key) const {
    auto it = s_->stores.find(key.type);
    return it != s_->stores.end() && it->second.contains(it->second.store, key.index, key.generation);
}

bool AssetServer::has_handle(const Key& key) const {
    auto it = s_->stores.find(key.type);
    return it != s_->stores.end() && it->second.has_handle(it->second.store, key.index, key.generation);
}

void AssetServer::finish_loading() {
    {
        std::unique_lock lock(s_->mutex);
        s_->idle.wait(lock, [&] { return s_->busy == 0; });
    }
    update();
}

LoadState AssetServer::state_of(std::type_index type, std::uint32_t index, std::uint32_t generation) const {
    const Key key{type, index, generation};
    // A record outranks the store, which is why update() erases it once the value is in.
    if (auto it = s_->records.find(key); it != s_->records.end()) return it->second.state;
    return in_store(key) ? LoadState::Loaded : LoadState::NotLoaded;
}

std::optional<std::string> AssetServer::failure_of(std::type_index type, std::uint32_t index,
                                                   std::uint32_t generation) const {
    auto it = s_->records.find(Key{type, index, generation});
    if (it == s_->records.end() || it->second.state != LoadState::Failed) return std::nullopt;
    return it->second.failure;
}

}  // namespace engine
