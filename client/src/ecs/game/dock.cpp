/*
 * Keeps two views of docking in step in each Game frame: Docked on the ship and DockingBay on its
 * carrier. sync_docks first gathers the starbases, then settles a carrier and slot for each docked
 * ship, and last rebuilds the bays from those results. Components are written only where something
 * changed.
 */
#include "client/ecs/game/dock.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

#include "client/game_state.hpp"

namespace client::ecs::game::dock {

using model::moving::Position;
using model::ship::Docked;
using model::ship::DockingBay;
using model::shipstatus::ShipStatusSet;

std::uint8_t docking_slot(Position ship, Position carrier, float carrier_heading) {
    // With x as the first argument the bearing is 0 at +y and grows clockwise. A ship due +x of a
    // carrier heading 0 has bearing 90 and gets slot 1; if the carrier heads 90, it gets slot 0.
    const float bearing = std::atan2(ship.x - carrier.x, ship.y - carrier.y) * 57.29578f;
    float relative = std::fmod(bearing - carrier_heading, 360.0f);
    // fmod keeps the sign of its input, so negative angles are moved into the positive turn.
    if (relative < 0.0f) relative += 360.0f;
    const float slot = std::round(relative / 90.0f);  // halves away from zero
    // Out-of-range headings (NaN, negative) give slot 0, like a saturating cast.
    const auto whole = slot > 0.0f ? std::uint32_t(std::min(slot, 4.0e9f)) : 0u;
    // Angles from 315 up round to 4, which is the same quarter as 0.
    return std::uint8_t(whole % 4);
}

namespace {

struct Starbase {
    engine::Entity entity;
    Position position;
    float heading;
};

using Bay = std::vector<std::pair<engine::Entity, std::uint8_t>>;

}  // namespace

void sync_docks(engine::Commands commands,
                engine::Query<engine::Entity, const ShipStatusSet, engine::Opt<const Position>, engine::Opt<const Docked>>
                    ships,
                engine::Query<engine::Entity, const model::ship::ShipType, const Position,
                              const model::moving::Direction, engine::Opt<const DockingBay>>
                    carriers) {
    // This list must not change once filled, since the search below keeps a pointer into it.
    std::vector<Starbase> starbases;
    for (auto [entity, type, position, direction, bay] : carriers)
        if (type == model::ship::ShipType::Starbase) starbases.push_back({entity, position, direction.value});

    std::unordered_map<engine::Entity, Bay> bays;
    for (auto [ship, status, position, docked] : ships) {
        if (!position || !status.contains(ShipStatusSet::DOCKED)) {
            if (docked) commands.entity(ship).remove<Docked>();
            continue;
        }
        // A ship whose carrier is still a known starbase keeps its slot without a new calculation,
        // so it does not jump when the carrier turns. Otherwise it searches again.
        if (docked) {
            const bool carrier_known = std::any_of(starbases.begin(), starbases.end(),
                                                   [&](const Starbase& s) { return s.entity == docked->carrier; });
            if (carrier_known) {
                bays[docked->carrier].emplace_back(ship, docked->slot);
                continue;
            }
        }
        const Starbase* nearest = nullptr;
        float nearest_distance = 0.0f;
        for (const Starbase& s : starbases) {
            // A starbase can itself be among the ships and must not dock at itself.
            if (s.entity == ship) continue;
            const float d = std::hypot(position->x - s.position.x, position->y - s.position.y);
            if (d > docking_range) continue;
            // The strict comparison keeps the first starbase found when two are equally near.
            if (!nearest || d < nearest_distance) {
                nearest = &s;
                nearest_distance = d;
            }
        }
        if (!nearest) {
            if (docked) commands.entity(ship).remove<Docked>();
            continue;
        }
        const std::uint8_t slot = docking_slot(*position, nearest->position, nearest->heading);
        commands.entity(ship).insert(Docked{nearest->entity, slot});
        // Recording the slot here as well means the carrier pass need not read the new Docked
        // back.
        bays[nearest->entity].emplace_back(ship, slot);
    }

    for (auto [carrier, type, position, direction, bay] : carriers) {
        Bay docked;
        if (auto it = bays.find(carrier); it != bays.end()) docked = std::move(it->second);
        if (docked.empty()) {
            // An emptied bay is overwritten with a blank one, and only if it held something, so
            // idle carriers cause no writes.
            if (bay && (!bay->slots.empty() || !bay->positions.empty())) commands.entity(carrier).insert(DockingBay{});
            continue;
        }
        // Both lists are filled together: entry i of each belongs to the same ship.
        DockingBay fresh;
        for (auto [ship, slot] : docked) {
            fresh.slots.emplace_back(ship);
            fresh.positions.push_back(slot);
        }
        if (!bay || !(*bay == fresh)) commands.entity(carrier).insert(std::move(fresh));
    }
}

void DockPlugin::build(engine::App& app) const {
    app.add_systems(engine::Update,
                    engine::system(sync_docks).run_if(engine::in_state(game_state::GameState::Game)));
}

}  // namespace client::ecs::game::dock
