/*
 * Keeps entities in step with the cached planet packets, matching them by network id through a map
 * built from the query. The cache is only read here; applying a packet twice gives the same
 * result, because an update writes the packet's values whole and nothing is counted down.
 */
#include "client/ecs/game/server_state/planet.hpp"

#include <fmt/format.h>

#include <unordered_map>

#include "client/ecs/game/mod.hpp"
#include "engine/log/log.hpp"

namespace client::ecs::game::server_state::planet {

namespace {
constexpr engine::log::Logger lg{"client::ecs::game::server_state::planet"};
}

void handle_server_state_planets(
    engine::Commands commands, engine::Res<resources::ServerState> state,
    engine::Query<engine::Entity, const model::NetworkEntityId, engine::With<model::universe::Planet>> planets) {
    std::unordered_map<std::uint32_t, engine::Entity> by_id;
    for (auto [entity, id] : planets) by_id.emplace(id.value, entity);
    for (const auto& [key, packet] : state->planets) {
        const auto* p = std::get_if<packets::ServerPackets::Planet>(&packet.value);
        if (!p) {
            lg.warn("Strangely, server_state.planets cache contained a wrong packet");
            continue;
        }
        if (auto it = by_id.find(p->id); it != by_id.end()) {
            if (!commands.world().alive(it->second)) continue;
            // Replaces the values a packet carries. The network id and the engine name, which was
            // formatted from the planet's name at spawn, stay as they are.
            commands.entity(it->second)
                .insert(model::universe::Planet{p->name, p->flags}, p->faction, p->position, model::Armies{p->armies});
            continue;
        }
        lg.info("Spawn new entity for planet {}", p->name);
        commands.spawn(engine::Name{fmt::format("Planet {}", p->name)}, model::universe::Planet{p->name, p->flags},
                       p->faction, p->position, model::Armies{p->armies}, model::NetworkEntityId{p->id},
                       client::ecs::game::GameElement{});
    }
}

}  // namespace client::ecs::game::server_state::planet
