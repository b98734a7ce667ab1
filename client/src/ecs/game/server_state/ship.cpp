/*
 * Turns cached ship packets into ship entities, each linked to the entity of its user. For each
 * packet the handler looks up the user, then the ship, by network id; an unknown ship is spawned,
 * a known one goes through checks in a fixed order: destroyed, changed type, then an update by
 * packet kind. An update renews the lifetime and, for a visible kind, blends the local position
 * towards the server's where the gap allows it. Changes go through deferred commands, so the
 * lookups work on the state from before this run.
 */
#include "client/ecs/game/server_state/ship.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "client/ecs/game/mod.hpp"
#include "engine/log/log.hpp"
#include "engine/render/transform.hpp"
#include "model/combat.hpp"
#include "model/shipstatus.hpp"

namespace client::ecs::game::server_state {

namespace {
constexpr engine::log::Logger reconcile_log{"client::ecs::game::server_state"};
}

// Blends when the gap is under 100 times the speed, else takes the server's position outright, so
// a ship at speed zero snaps at once. The server's share is a fifth of the speed, held between
// 0.01 and 0.2. With v 0.5 and x 110 against 100, the gap 10 is below 50, the share is 0.1 and x
// becomes 109.
model::moving::Position reconcile_position(model::moving::Position local, model::moving::Position server, float v) {
    const float dx = local.x - server.x;
    const float dy = local.y - server.y;
    const float d = std::sqrt(dx * dx + dy * dy);
    // A NaN gap or speed fails this test, which leaves the server's position as the result.
    if (100.0F * v > d) {
        const float f = std::min(0.2F, std::max(0.01F, 0.2F * v));
        return {local.x * (1.0F - f) + server.x * f, local.y * (1.0F - f) + server.y * f};
    }
    // `!=` is true for NaN, so a broken local position is replaced and logged too.
    if (local.x != server.x || local.y != server.y) reconcile_log.debug("syncing server position");
    return server;
}

}  // namespace client::ecs::game::server_state

namespace client::ecs::game::server_state::ship {

namespace {

constexpr engine::log::Logger lg{"client::ecs::game::server_state::ship"};

using packets::ServerPackets;
using model::shipstatus::ShipStatusSet;
using engine::render::Visibility;
using namespace client::components;

// The fields the three ship packets share.
struct Common {
    std::uint32_t id;
    std::uint32_t user_id;
    model::ship::ShipType shiptype;
    std::uint16_t shipstatus;
};

// Gives nothing for a packet that is not a ship; the handler then logs and skips it. Flattening
// the kinds here lets the checks on user, type and status be written once.
std::optional<Common> common_of(const ServerPackets& packet) {
    return std::visit(
        [](const auto& p) -> std::optional<Common> {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, ServerPackets::OwnShip> || std::is_same_v<P, ServerPackets::OtherShip> ||
                          std::is_same_v<P, ServerPackets::HiddenShip>)
                return Common{p.id, p.user_id, p.shiptype, p.shipstatus};
            else
                return std::nullopt;
        },
        packet.value);
}

// Position and direction are absent because update_seen decides whether the packet may move the
// ship.
auto own_values(const ServerPackets::OwnShip& p) {
    return std::tuple{ShipStatusSet{p.shipstatus},
                      model::RemainingLifetime{ship_lifetime},
                      model::combat::KillCount{p.kills},
                      OwnShipEntity{},
                      VelocityPercent{p.velocity_percent},
                      MaxVelocity{p.max_velocity},
                      EnergyPercent{p.energy_percent},
                      ShieldPercent{p.shield_percent},
                      HullPercent{p.hull_percent},
                      EngineHeatPercent{p.engine_heat_percent},
                      TorpedoHeatPercent{p.torpedo_heat_percent},
                      PhaserHeatPercent{p.phaser_heat_percent},
                      model::Armies{p.armies},
                      ArmiesPercent{p.armies_percent},
                      model::ship::Scanner{p.scan_range},
                      model::ship::CloakScanner{p.cloak_scan_range},
                      model::moving::Velocity{p.velocity}};
}

// Visible is set on each update because an earlier hidden packet may have switched the ship to
// Hidden.
auto other_values(const ServerPackets::OtherShip& p) {
    return std::tuple{ShipStatusSet{p.shipstatus}, model::RemainingLifetime{ship_lifetime},
                      ShieldPercent{p.shield_percent},  model::combat::KillCount{p.kills},
                      model::Armies{p.armies},          Visibility::Visible,
                      model::moving::Velocity{p.velocity}};
}

// The parts common to the three kinds go in with the spawn, the rest with an insert on the same
// entity. The faction is the user's at this moment; updates do not write it again.
void spawn_ship(engine::Commands& commands, const ServerPackets& packet, engine::Entity user,
                model::faction::Faction faction) {
    auto base = [&](std::uint32_t id, const auto& p) {
        return std::tuple{client::ecs::game::GameElement{}, engine::Name{fmt::format("Ship {}", id)},
                          model::NetworkEntityId{id},       model::Link{user},
                          faction,                          ShipStatusSet{p.shipstatus},
                          p.shiptype,                       model::RemainingLifetime{ship_lifetime},
                          model::combat::KillCount{p.kills}, model::Armies{p.armies}};
    };
    std::visit(
        [&](const auto& p) {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, ServerPackets::OwnShip>) {
                auto e = commands.spawn(base(p.id, p));
                e.insert(p.position, model::moving::Direction{p.direction}, model::moving::Velocity{p.velocity},
                         ShieldPercent{p.shield_percent}, OwnShipEntity{}, VelocityPercent{p.velocity_percent},
                         MaxVelocity{p.max_velocity}, EnergyPercent{p.energy_percent}, HullPercent{p.hull_percent},
                         EngineHeatPercent{p.engine_heat_percent}, TorpedoHeatPercent{p.torpedo_heat_percent},
                         PhaserHeatPercent{p.phaser_heat_percent}, ArmiesPercent{p.armies_percent},
                         model::ship::Scanner{p.scan_range}, model::ship::CloakScanner{p.cloak_scan_range});
            } else if constexpr (std::is_same_v<P, ServerPackets::OtherShip>) {
                auto e = commands.spawn(base(p.id, p));
                e.insert(p.position, model::moving::Direction{p.direction}, model::moving::Velocity{p.velocity},
                         ShieldPercent{p.shield_percent}, Visibility::Visible);
            } else if constexpr (std::is_same_v<P, ServerPackets::HiddenShip>) {
                auto e = commands.spawn(base(p.id, p));
                // A hidden ship starts without position, direction, velocity or shield; a later
                // visible packet can supply them.
                e.insert(Visibility::Hidden);
            }
        },
        packet.value);
}

// Cases 4 and 5 of an update: the packet's update set, with the blended position unless the
// docking system places the ship.
template <class P, class Values>
void update_seen(engine::EntityCommands e, const P& p, Values values, const model::moving::Position* local,
                 bool docked) {
    // Unpacks the tuple so that each value is inserted as a component of its own.
    std::apply([&](auto&... v) { e.insert(std::move(v)...); }, values);
    if (docked) return;
    // No local position exists after a hidden packet removed it, so there is nothing to blend and
    // the server's is used directly.
    const model::moving::Position position = local ? reconcile_position(*local, p.position, p.velocity) : p.position;
    e.insert(position, model::moving::Direction{p.direction});
}

}  // namespace

void handle_server_state_ships(
    engine::Commands commands, engine::Res<resources::ServerState> state,
    engine::Query<engine::Entity, const model::faction::Faction, const model::NetworkEntityId,
                  engine::Opt<const components::OwnUserEntity>, engine::With<model::user::Username>>
        users,
    engine::Query<engine::Entity, const model::Link, const model::NetworkEntityId, const model::ship::ShipType,
                  engine::Opt<const model::moving::Position>, engine::Opt<const model::ship::Docked>>
        ships) {
    lg.trace("Update ship stage from server");
    std::unordered_map<std::uint32_t, engine::Entity> user_by_id;
    for (auto [entity, faction, id, own] : users) user_by_id.emplace(id.value, entity);
    std::unordered_map<std::uint32_t, engine::Entity> ship_by_id;
    for (auto [entity, link, id, type, position, docked] : ships) ship_by_id.emplace(id.value, entity);

    for (const auto& [key, packet] : state->ships) {
        const std::optional<Common> c = common_of(packet);
        if (!c) {
            lg.warn("Strangely, server_state.ships cache contained a wrong packet");
            continue;
        }
        auto user = user_by_id.find(c->user_id);
        if (user == user_by_id.end()) continue;  // the user entity comes first
        const bool destroyed = (c->shipstatus & ShipStatusSet::DESTROYED) != 0;

        auto known = ship_by_id.find(c->id);
        if (known == ship_by_id.end()) {
            // A ship first heard of when already destroyed gets no entity.
            if (destroyed) continue;
            auto user_row = users.get(user->second);
            const model::faction::Faction faction =
                user_row ? std::get<1>(*user_row) : model::faction::Faction::Neutral;
            // Waits until the user's faction is known, because the ship gets its faction only at
            // spawn. A user row that is missing counts as Neutral and does not hold the spawn
            // back.
            if (faction == model::faction::Faction::Unknown) continue;
            spawn_ship(commands, packet, user->second, faction);
            continue;
        }

        auto row = ships.get(known->second);
        if (!row) {
            lg.warn("Received ship update: unexpected, local entity suddenly no longer found");
            continue;
        }
        const auto& [entity, link, id, shiptype, local, docked] = *row;
        auto e = commands.entity(entity);
        if (destroyed) {
            // The lifetime is not renewed here, so the wreck keeps only what its last update or
            // its spawn left it, and its position stays untouched.
            e.insert(ShipStatusSet{c->shipstatus}, Destroyed{}, ShieldPercent{0}, HullPercent{0});
            continue;
        }
        // Compared before any update so that an entity never mixes the old type with the new
        // type's values.
        if (c->shiptype != shiptype) {
            e.insert(model::RemainingLifetime{});  // gone at the end of the frame; the next packet respawns it
            continue;
        }
        // The status bit alone is not enough: until the Docked component is present, the packet
        // still places the ship. When both hold, position and direction are left alone.
        const bool in_dock = (c->shipstatus & ShipStatusSet::DOCKED) != 0 && docked != nullptr;
        if (const auto* hidden = std::get_if<ServerPackets::HiddenShip>(&packet.value)) {
            // Dropping the position means a later sighting starts from the server's position
            // rather than gliding from the place where the ship vanished.
            e.remove<model::moving::Position, model::moving::Velocity>();
            e.insert(ShipStatusSet{hidden->shipstatus}, model::RemainingLifetime{ship_lifetime},
                     model::combat::KillCount{hidden->kills}, model::Armies{hidden->armies}, Visibility::Hidden);
        } else if (const auto* own = std::get_if<ServerPackets::OwnShip>(&packet.value)) {
            update_seen(e, *own, own_values(*own), local, in_dock);
        } else if (const auto* other = std::get_if<ServerPackets::OtherShip>(&packet.value)) {
            update_seen(e, *other, other_values(*other), local, in_dock);
        }
    }
}

}  // namespace client::ecs::game::server_state::ship
