/*
 * Applies the cached torpedo packets to the torpedo entities, matched by network id, and then
 * empties the cache. A status other than `Armed` ends a known torpedo; an armed packet moves and
 * renews a known one or spawns a new one. Changes go through `commands`, while the query supplies
 * the local position the blend starts from.
 */
#include "client/ecs/game/server_state/torpedo.hpp"

#include <fmt/format.h>

#include <unordered_map>

#include "client/components.hpp"
#include "client/ecs/game/mod.hpp"
#include "client/ecs/game/server_state/ship.hpp"
#include "engine/log/log.hpp"

namespace client::ecs::game::server_state::torpedo {

namespace {
constexpr engine::log::Logger lg{"client::ecs::game::server_state::torpedo"};
using model::torpedo::TorpedoStatus;
}  // namespace

void handle_server_state_torpedos(
    engine::Commands commands, engine::ResMut<resources::ServerState> state,
    engine::Query<engine::Entity, engine::Opt<const model::moving::Position>, const model::NetworkEntityId,
                  engine::With<model::torpedo::Torpedo>>
        torpedos) {
    std::unordered_map<std::uint32_t, engine::Entity> by_id;
    for (auto [entity, position, id] : torpedos) by_id.emplace(id.value, entity);
    auto& cache = state.get_mut().torpedos;
    for (const auto& [key, packet] : cache) {
        const auto* p = std::get_if<packets::ServerPackets::Torpedo>(&packet.value);
        if (!p) {
            lg.warn("Strangely, server_state.torpedos cache contained a wrong packet");
            continue;
        }
        auto it = by_id.find(p->id);
        const bool known = it != by_id.end();
        // A torpedo that is listed but no longer alive gets no commands, and its packet does not
        // spawn a replacement.
        if (known && !commands.world().alive(it->second)) continue;
        // A torpedo that went off before it was spawned here has nothing to mark, so its packet is
        // dropped.
        if (p->status != TorpedoStatus::Armed) {
            if (known) commands.entity(it->second).insert(components::Destroyed{}, model::torpedo::Torpedo{p->status});
            continue;
        }
        const auto lifetime = model::RemainingLifetime::from_millis(p->lifetime);
        if (known) {
            auto row = torpedos.get(it->second);
            // The blend needs a local position; without one the torpedo is put straight at the
            // server's.
            const model::moving::Position* local = row ? std::get<1>(*row) : nullptr;
            const model::moving::Position position =
                local ? reconcile_position(*local, p->position, p->velocity) : p->position;
            commands.entity(it->second)
                .insert(lifetime, position, model::moving::Direction{p->direction},
                        model::moving::Velocity{p->velocity}, model::torpedo::Torpedo{TorpedoStatus::Armed});
            continue;
        }
        const char* kind = p->is_plasma ? "Plasma" : "Torpedo";
        // Checked for new torpedoes only: a known one takes any lifetime, down to zero.
        if (p->lifetime < min_spawn_lifetime_ms) {
            lg.warn("Ignoring new {} with short lifetime {} to fix time glitches", kind, p->lifetime);
            continue;
        }
        lg.debug("New {} arrived with lifetime {}", kind, p->lifetime);
        auto e = commands.spawn(engine::Name{fmt::format("{} {}", kind, p->id)}, client::ecs::game::GameElement{},
                                lifetime, p->faction, model::torpedo::TorpedoOwnerNetworkEntityId{p->owner_ship_id},
                                p->position, model::moving::Direction{p->direction},
                                model::moving::Velocity{p->velocity}, model::torpedo::Torpedo{TorpedoStatus::Armed},
                                model::NetworkEntityId{p->id});
        // An extra mark on top of `Torpedo`, so queries for torpedoes find both kinds.
        if (p->is_plasma) e.insert(model::torpedo::Plasma{});
    }
    // Otherwise the next run would renew the lifetime and pull the torpedo towards an outdated
    // position.
    cache.clear();
}

}  // namespace client::ecs::game::server_state::torpedo
