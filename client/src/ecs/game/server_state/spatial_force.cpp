/*
 * Turns the beam packets cached in `ServerState` into entities: known beams are indexed by network
 * id, then each packet updates its beam or spawns a new one, and the cache is emptied at the end.
 * Beam data and lifetime are written separately, so a packet that merely renews the lifetime
 * leaves the beam component untouched.
 */
#include "client/ecs/game/server_state/spatial_force.hpp"

#include <fmt/format.h>

#include <unordered_map>

#include "client/ecs/game/mod.hpp"
#include "client/ecs/game/server_state/torpedo.hpp"
#include "engine/log/log.hpp"

namespace client::ecs::game::server_state::spatial_force {

namespace {
constexpr engine::log::Logger lg{"client::ecs::game::server_state::spatial_force"};

// `!=` on the floats: a NaN coordinate counts as a change.
bool differs(const components::SpatialForceBeam& beam, const packets::ServerPackets::SpatialForceBeam& p) {
    return beam.position.x != p.position.x || beam.position.y != p.position.y || beam.owner_id != p.owner_id ||
           beam.kind != p.kind;
}
}  // namespace

void handle_server_state_spatial_force(
    engine::Commands commands, engine::ResMut<resources::ServerState> state,
    engine::Query<engine::Entity, engine::Mut<components::SpatialForceBeam>, engine::Mut<model::RemainingLifetime>,
                  const model::NetworkEntityId>
        beams) {
    std::unordered_map<std::uint32_t, engine::Entity> by_id;
    for (auto [entity, beam, lifetime, id] : beams) by_id.emplace(id.value, entity);
    auto& cache = state.get_mut().spatial_force;
    for (const auto& [key, packet] : cache) {
        const auto* p = std::get_if<packets::ServerPackets::SpatialForceBeam>(&packet.value);
        if (!p) {
            lg.warn("Strangely, server_state.spatial_force cache contained a wrong packet type");
            continue;
        }
        // Known beams accept any lifetime, even one under the spawn minimum, so the server can
        // still shorten a beam that is already shown.
        const auto lifetime = model::RemainingLifetime::from_millis(p->lifetime);
        if (auto it = by_id.find(p->id); it != by_id.end()) {
            auto row = beams.get(it->second);
            if (!row) continue;
            auto& [entity, beam, remaining, id] = *row;
            if (differs(*beam, *p)) beam.set(components::SpatialForceBeam{p->position, p->owner_id, p->kind});
            remaining.set_if_neq(lifetime);
            continue;
        }
        // With the minimum at 200, a new beam with 199 ms left is dropped and one with 200 ms is
        // spawned.
        if (p->lifetime < torpedo::min_spawn_lifetime_ms) {
            lg.debug("Ignoring new spatial force short lifetime {} to fix time glitches", p->lifetime);
            continue;
        }
        commands.spawn(client::ecs::game::GameElement{}, engine::Name{fmt::format("Spatial force beam {}", p->id)},
                       lifetime, components::SpatialForceBeam{p->position, p->owner_id, p->kind},
                       model::NetworkEntityId{p->id});
    }
    // Each packet must be applied once: a kept one would set its old lifetime again on the next
    // run.
    cache.clear();
}

}  // namespace client::ecs::game::server_state::spatial_force
