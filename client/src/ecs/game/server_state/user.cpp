/*
 * Keeps the user entities in step with the cached `Player` packets. Each packet becomes one set of
 * components, inserted into the user's entity if there is one and otherwise used to spawn it. The
 * map from network id to entity grows during the loop, so later packets in the same run find users
 * spawned by earlier ones.
 */
#include "client/ecs/game/server_state/user.hpp"

#include <fmt/format.h>

#include <unordered_map>

#include "client/components.hpp"
#include "engine/log/log.hpp"
#include "model/combat.hpp"
#include "model/faction.hpp"

namespace client::ecs::game::server_state::user {

namespace {
constexpr engine::log::Logger lg{"client::ecs::game::server_state::user"};
}

void handle_server_state_users(
    engine::Commands commands, engine::Res<resources::ServerState> state,
    engine::Query<engine::Entity, const model::NetworkEntityId, engine::With<model::user::Username>> users) {
    // Entities spawned in this run are not alive until the stage's commands are applied.
    struct Known {
        engine::Entity entity;
        // Lets the lookup accept an entity that `alive` would still refuse, so a second packet for
        // the same user does not spawn a second entity.
        bool spawned_now = false;
    };
    std::unordered_map<std::uint32_t, Known> by_id;
    for (auto [entity, id] : users) by_id.emplace(id.value, Known{entity});

    for (const auto& [key, packet] : state->players) {
        const auto* player = std::get_if<packets::ServerPackets::Player>(&packet.value);
        if (!player) {
            lg.warn("Strangely, server_state.players cache contained a wrong packet");
            continue;
        }
        const std::uint32_t id = player->user_info.id;
        // Built once for both paths below, which move out of it; a packet takes just one of them.
        // The lifetime is the full `user_lifetime`, so each insertion restarts the countdown.
        auto values = std::tuple{model::user::Username{player->user_info.name}, player->user_info.faction,
                                 model::combat::TotalKillCount{player->kills_total},
                                 model::combat::TotalDeathCount{player->deaths_total},
                                 model::combat::TotalWinCount{player->wins_total},
                                 model::combat::TotalMatchLossCount{player->match_losses_total},
                                 model::RemainingLifetime{user_lifetime}};
        // A listed entity that has died meanwhile fails this test, and the user is spawned anew.
        if (auto it = by_id.find(id); it != by_id.end() && (it->second.spawned_now || commands.world().alive(it->second.entity))) {
            std::apply([&](auto&... v) { commands.entity(it->second.entity).insert(std::move(v)...); }, values);
            continue;
        }
        const std::string name = model::user::debug_string(model::user::Username{player->user_info.name});
        lg.info("Spawn new entity for user {}", name);
        engine::Entity spawned;
        if (id == player->receiver_id) {
            // Set along with the spawn; later packets for the own user leave it alone.
            commands.insert_resource(resources::OwnId{id});
            spawned = std::apply(
                [&](auto&... v) {
                    return commands.spawn(std::move(v)..., model::NetworkEntityId{id},
                                          engine::Name{fmt::format("User {}, (own)", name)},
                                          components::OwnUserEntity{});
                },
                values);
        } else {
            spawned = std::apply(
                [&](auto&... v) {
                    return commands.spawn(std::move(v)..., model::NetworkEntityId{id},
                                          engine::Name{fmt::format("User {}", name)});
                },
                values);
        }
        // Assignment rather than `emplace`, because the entry of a dead entity has to be replaced.
        by_id[id] = Known{spawned, true};
    }
}

}  // namespace client::ecs::game::server_state::user
