/*
 * begin() starts the requests of every added collection and keeps a pending entry for each, which
 * later poll() calls turn into resources as their files finish.
 */
#include "engine/asset/collection.hpp"

#include "engine/log/log.hpp"

namespace engine {

void LoadingPass::begin(World& world) {
    auto* server = world.get_resource_mut_unmarked<AssetServer>();
    if (!server) log::fatal("Cannot get AssetServer");
    pending_.clear();
    failed_ = false;
    for (auto& start : collections_) pending_.push_back(start(*server));
}

LoadingPass::Status LoadingPass::poll(World& world) {
    if (!world.has_resource<AssetServer>()) log::fatal("Cannot get AssetServer");
    bool all = true;
    for (auto& p : pending_) {
        // A collection whose resource already exists counts as finished, so it is not assembled
        // twice.
        if (p.exists(world)) continue;
        switch (p.state()) {
            case LoadState::Failed:
                if (!failed_) log::error("engine::asset", "A loading pass failed: an asset of it did not load");
                // Stays set until the next begin(), which also limits the error to one log line
                // per pass.
                failed_ = true;
                all = false;
                break;
            case LoadState::Loaded:
                p.assemble(world);
                break;
            default:
                all = false;
        }
    }
    if (failed_) return Status::Failed;
    return all ? Status::Done : Status::Loading;
}

}  // namespace engine
