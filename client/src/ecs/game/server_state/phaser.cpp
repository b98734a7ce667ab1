/*
 * Matches each cached phaser packet to an entity by network id through a map built from the query
 * at the start, then refreshes that entity or spawns a new one. Changes go through deferred
 * commands, and the cache is emptied at the end.
 */
#include "client/ecs/game/server_state/phaser.hpp"

#include <fmt/format.h>

#include <unordered_map>

#include "client/ecs/game/mod.hpp"
#include "client/ecs/game/server_state/torpedo.hpp"
#include "engine/log/log.hpp"

namespace client::ecs::game::server_state::phaser {

namespace {
constexpr engine::log::Logger lg{"client::ecs::game::server_state::phaser"};
}

void handle_server_state_phaser(
    engine::Commands commands, engine::ResMut<resources::ServerState> state,
    engine::Query<engine::Entity, const model::NetworkEntityId, engine::With<components::Phaser>> phasers) {
    std::unordered_map<std::uint32_t, engine::Entity> by_id;
    for (auto [entity, id] : phasers) by_id.emplace(id.value, entity);
    auto& cache = state.get_mut().phasers;
    for (const auto& [key, packet] : cache) {
        const auto* p = std::get_if<packets::ServerPackets::Phaser>(&packet.value);
        if (!p) {
            lg.warn("Strangely, server_state.phasers cache contained a wrong packet");
            continue;
        }
        const auto lifetime = model::RemainingLifetime::from_millis(p->lifetime);
        const components::Phaser shot{p->position, p->owner_id};
        if (auto it = by_id.find(p->id); it != by_id.end()) {
            if (commands.world().alive(it->second)) commands.entity(it->second).insert(shot, lifetime);
            continue;
        }
        // The minimum applies only to new shots; a known one was handled above and takes whatever
        // lifetime the server sends.
        if (p->lifetime < torpedo::min_spawn_lifetime_ms) {
            lg.debug("Ignoring new phaser with short lifetime {} to fix time glitches", p->lifetime);
            continue;
        }
        commands.spawn(client::ecs::game::GameElement{}, engine::Name{fmt::format("Phaser {}", p->id)}, lifetime, shot,
                       model::NetworkEntityId{p->id});
    }
    // Without this the same packets would be handled again in a frame whose receive step returned
    // early for lack of a connection.
    cache.clear();
}

}  // namespace client::ecs::game::server_state::phaser
