#include "engine/asset/server.hpp"

#include "engine/log/log.hpp"

namespace engine {
namespace {
constexpr log::Logger kLog{"engine::asset"};
}

AssetServer::AssetServer(std::unique_ptr<AssetReader> source, std::size_t io_threads) : source_(std::move(source)) {
    for (std::size_t i = 0; i < std::max<std::size_t>(io_threads, 1); ++i) threads_.emplace_back([this] { work(); });
}

AssetServer::~AssetServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    work_ready_.notify_all();
    for (auto& t : threads_) t.join();
}

const AssetServer::Loader* AssetServer::loader_for(std::string_view path, std::type_index type, std::string& error) const {
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        error = "No asset loader for " + std::string(path) + ": the path has no file extension";
        return nullptr;
    }
    std::string ext(path.substr(dot + 1));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto it = loaders_.find(ext);
    if (it == loaders_.end() || it->second.type != type) {
        error = "No asset loader for " + std::string(path) + ": none registered for \"." + ext + "\" files of this type";
        return nullptr;
    }
    return &it->second;
}

void AssetServer::start(std::string path, Key key, const Loader* loader, std::string error) {
    records_[key] = Record{path, LoadState::Loading, {}};
    by_path_.insert_or_assign({key.type, path}, key);
    std::lock_guard lock(mutex_);
    ++busy_;
    if (!loader) {
        done_.push_back(Done{key, {}, std::move(error)});
        --busy_;
        return;
    }
    jobs_.push_back([this, path = std::move(path), key, run = loader->run] {
        auto read = source_->read(path);
        const auto report = [this](Done done) { finish(std::move(done)); };
        if (auto* e = std::get_if<AssetReadError>(&read)) {
            report(Done{key, {}, e->message});
            return;
        }
        run(std::move(std::get<AssetBytes>(read)), path, key, report);
    });
    work_ready_.notify_one();
}

void AssetServer::finish(Done done) {
    std::lock_guard lock(mutex_);
    done_.push_back(std::move(done));
}

void AssetServer::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            work_ready_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
        {
            std::lock_guard lock(mutex_);
            --busy_;
        }
        idle_.notify_all();
    }
}

void AssetServer::update() {
    std::vector<Done> finished;
    {
        std::lock_guard lock(mutex_);
        finished.swap(done_);
    }
    for (Done& done : finished) {
        auto it = records_.find(done.key);
        if (it == records_.end()) continue;
        if (done.apply) {
            done.apply();
            it->second.state = LoadState::Loaded;
        } else {
            it->second.state = LoadState::Failed;
            it->second.failure = std::move(done.failure);
            kLog.error("Failed to load asset {}: {}", it->second.path, it->second.failure);
        }
    }
}

void AssetServer::finish_loading() {
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return busy_ == 0; });
    }
    update();
}

LoadState AssetServer::state_of(std::type_index type, std::uint32_t index, std::uint32_t generation) const {
    auto it = records_.find(Key{type, index, generation});
    return it == records_.end() ? LoadState::NotLoaded : it->second.state;
}

std::optional<std::string> AssetServer::failure_of(std::type_index type, std::uint32_t index,
                                                   std::uint32_t generation) const {
    auto it = records_.find(Key{type, index, generation});
    if (it == records_.end() || it->second.state != LoadState::Failed) return std::nullopt;
    return it->second.failure;
}

}  // namespace engine
