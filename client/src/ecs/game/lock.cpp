/*
 * Steers the own ship to a chosen planet by sending commands to the server. handle_lock_input sets
 * or clears the shared LockTarget, update_lock turns the positions of ship and target into speed
 * and course packets until it can ask for an orbit, and draw_lock_curve only reads the lock to
 * show the way. update_lock also clears the lock on arrival or when the target entity is gone. Its
 * private LockMemory holds what was last sent, so that small changes cause no packets.
 */
#include "client/ecs/game/lock.hpp"

#include <algorithm>
#include <cmath>

#include "client/game_state.hpp"
#include "client/ui/node_parts.hpp"
#include "engine/render/plugin.hpp"

namespace client::ecs::game::lock {

namespace {

using engine::input::KeyCode;
using packets::ClientPackets;

bool any_modifier(const input::Keys& keys) {
    return keys.any_pressed({KeyCode::ShiftLeft, KeyCode::ShiftRight, KeyCode::ControlLeft, KeyCode::ControlRight,
                             KeyCode::AltLeft, KeyCode::AltRight});
}

// Degrees in (-360, 360) folded so that the result is the unsigned angle between two headings.
float angle_between(float a, float b) {
    // Adding 360 first keeps the argument from being negative, since fmod keeps the sign of its
    // input. For 350 and 10 this gives 700, then 340, and the fold makes it 20; for 10 and 350 it
    // gives 20 at once.
    float delta = std::fmod(a - b + 360.0F, 360.0F);
    if (delta > 180.0F) delta = 360.0F - delta;
    return delta;
}

engine::render::LinearRgba faction_color(const ui::Theme& theme, model::faction::Faction faction) {
    using model::faction::Faction;
    switch (faction) {
        case Faction::Team1: return ui::color(theme.team1_color);
        case Faction::Team2: return ui::color(theme.team2_color);
        case Faction::Team3: return ui::color(theme.team3_color);
        case Faction::Team4: return ui::color(theme.team4_color);
        case Faction::Neutral: return ui::color(theme.neutral_color);
        case Faction::Unknown: break;
    }
    return ui::color(theme.unknown_color);
}

}  // namespace

float lock_speed(float heading_error_degrees, float distance) {
    const float c = std::cos(heading_error_degrees * 3.14159265F / 180.0F);
    // A cosine under 0.5 means more than 60 degrees off the bearing. Written as a negated
    // comparison, it also returns zero for a heading error that is not a number.
    if (!(c >= 0.5F)) return 0.0F;
    float v = 9.0F * c;
    // The speed falls in a straight line from 6000 units down to nothing at 200. Straight ahead at
    // 3100 units the factor is 0.5 and the result 4.5; at 900 units it is about 1.1, below the 2.0
    // that update_lock accepts for an orbit.
    if (distance < 6000.0F) v *= std::clamp((distance - 200.0F) / 5800.0F, 0.0F, 1.0F);
    return v;
}

void configure_lock_gizmos(engine::ResMut<LockCurveStore> gizmos) {
    gizmos.get_mut().config.render_layers = engine::render::RenderLayers::of({0, 1});
}

void handle_lock_input(engine::Res<input::Keys> keys, engine::OptRes<ui::FocusElement> focus,
                       engine::ResMut<LockTarget> lock, Windows windows, MiniMapQuery minimaps,
                       engine::Query<engine::Entity, const model::moving::Position, engine::With<model::universe::Planet>>
                           planets) {
    // L does nothing while a FocusElement resource exists or a modifier is held.
    if (!keys->just_pressed(KeyCode::KeyL) || any_modifier(*keys) || focus) return;
    // Releasing comes before the cursor checks, so L drops a lock wherever the cursor is.
    if (lock->target) {
        lock.get_mut().target.reset();
        return;
    }
    auto window_row = windows.single();
    if (!window_row) return;
    const auto& [window] = *window_row;
    if (!cursor_inside(window)) return;
    auto point = viewport_contains(*window.cursor_position(), window.size(), minimaps);
    if (!point) return;
    std::optional<engine::Entity> nearest;
    // Read only once nearest is set, so the starting value never competes with a real distance.
    float best = 0.0F;
    for (auto [planet, position] : planets) {
        const float d = std::hypot(position.x - point->x, position.y - point->y);
        if (d > lock_pick_range) continue;
        if (!nearest || d < best) {
            nearest = planet;
            best = d;
        }
    }
    if (nearest) lock.set_if_neq(LockTarget{nearest});
}

void update_lock(engine::ResMut<LockTarget> lock, engine::Local<LockMemory> memory,
                 engine::Query<const model::moving::Position, const model::moving::Direction,
                               const model::moving::Velocity, engine::With<components::OwnShipEntity>>
                     own,
                 Positions others, engine::MessageWriter<packets::ClientPackets> packets) {
    if (!lock->target) {
        // Forgetting the target makes a later lock on the same planet count as new. Otherwise the
        // old speed and course would still match, and its first commands could be held back.
        memory->steering.reset();
        return;
    }
    // A lock stored since the last run starts with an empty memory.
    if (memory->steering != lock->target) *memory = LockMemory{lock->target, std::nullopt, std::nullopt};
    auto ship = own.single();
    // Without an own ship the lock is kept and steering resumes when there is one.
    if (!ship) return;
    const auto& [position, direction, velocity] = *ship;
    auto target = others.get(*lock->target);
    // No row means the entity is gone or no longer fits the query, and the lock ends. A row with a
    // null position, tested next, keeps the lock and waits for one.
    if (!target) {
        lock.get_mut().target.reset();
        memory->steering.reset();
        return;
    }
    const model::moving::Position* goal = std::get<0>(*target);
    if (!goal) return;

    const glm::vec2 from{position.x, position.y}, to{goal->x, goal->y};
    const float bearing = heading_degrees(from, to);
    const float distance = std::hypot(to.x - from.x, to.y - from.y);
    // Both conditions must hold: a ship that is near but still fast goes on receiving speed
    // commands. The test stands before the check of the bearing so that a ship exactly on the
    // target can still enter orbit.
    if (distance < 900.0F && velocity.value <= 2.0F) {
        packets.write(ClientPackets{ClientPackets::Orbit{}});
        lock.get_mut().target.reset();
        memory->steering.reset();
        memory->last_speed = 0.0F;
        memory->last_course = bearing;
        return;
    }
    // On the target itself there is no bearing to steer by.
    if (!std::isfinite(bearing)) return;

    // Signed difference between -180 and 180: bearing 10 with direction 350 gives 20, and the
    // reverse gives -20. lock_speed takes the cosine, so both sides yield the same speed.
    float error = std::fmod(bearing - direction.value + 360.0F, 360.0F);
    if (error > 180.0F) error -= 360.0F;
    const float speed = lock_speed(error, distance);
    // The comparison is with the last speed sent, not the last one computed, so slow changes add
    // up until they pass 0.5. After 9.0 was sent, 8.6 is held back and 8.4 goes out.
    if (!memory->last_speed || std::fabs(speed - *memory->last_speed) > 0.5F) {
        packets.write(ClientPackets{ClientPackets::SetSpeed{speed}});
        memory->last_speed = speed;
    }
    if (speed == 0.0F) return;
    // angle_between handles the step over north: from 359.8 to 0.3 is half a degree, so no packet
    // is sent.
    if (!memory->last_course || angle_between(bearing, *memory->last_course) > 1.0F) {
        packets.write(ClientPackets{ClientPackets::SetCourse{bearing}});
        memory->last_course = bearing;
    }
}

void draw_lock_curve(engine::Res<LockTarget> lock,
                     engine::Query<const model::moving::Position, const model::moving::Direction,
                                   const model::faction::Faction, engine::With<components::OwnShipEntity>>
                         own,
                     Positions others, engine::Res<ui::Theme> theme, engine::ResMut<LockCurveStore> gizmos) {
    if (!lock->target) return;
    auto ship = own.single();
    if (!ship) return;
    const auto& [position, direction, faction] = *ship;
    auto target = others.get(*lock->target);
    if (!target || !std::get<0>(*target)) return;
    const glm::vec2 p0{position.x, position.y};
    const glm::vec2 p3{std::get<0>(*target)->x, std::get<0>(*target)->y};
    const float length = std::hypot(p3.x - p0.x, p3.y - p0.y);
    // A tiny length is refused because p2 below divides by it.
    if (length < 1.0F || !gizmos->config.enabled) return;

    const float heading = direction.value * 3.14159265F / 180.0F;
    // Headings count from the positive y axis towards positive x, hence sine for x and cosine for
    // y. This control point makes the curve leave along the ship's heading; p2 lies on the
    // straight line between both ends, so the curve arrives along that line.
    const glm::vec2 p1 = p0 + 0.45F * length * glm::vec2{std::sin(heading), std::cos(heading)};
    const glm::vec2 p2 = p3 - 0.45F * length * ((p3 - p0) / length);
    const auto color = faction_color(*theme, faction);
    auto at = [&](float t) {
        const float u = 1.0F - t;
        const glm::vec2 b = u * u * u * p0 + 3.0F * u * u * t * p1 + 3.0F * u * t * t * p2 + t * t * t * p3;
        return glm::vec3{b.x, b.y, 0.0F};
    };
    auto& store = gizmos.get_mut();
    // Draws every second fortieth of the curve, which makes 20 dashes. The first runs from 1/40 to
    // 2/40, after a gap at the ship, and the last ends on the target.
    for (int i = 2; i <= 40; i += 2) store.line(at(float(i - 1) / 40.0F), at(float(i) / 40.0F), color);
}

void LockPlugin::build(engine::App& app) const {
    using game_state::GameState;
    app.add_plugins(engine::render::GizmoGroupPlugin<LockCurveGizmos>{});
    // Inserted while the app is built because all three systems below take it as a required
    // resource.
    app.insert_resource(LockTarget{});
    app.add_systems(engine::Startup, configure_lock_gizmos);
    app.add_systems(engine::Update, engine::group(handle_lock_input, update_lock, draw_lock_curve)
                                        .run_if(engine::in_state(GameState::Game)));
}

}  // namespace client::ecs::game::lock
