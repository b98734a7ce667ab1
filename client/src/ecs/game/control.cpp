/*
 * Turns key presses, mouse releases and wheel turns into ClientPackets messages, or into HUD flags
 * that stay in the client. The three input handlers do nothing unless there is a single own ship,
 * and they share two resources. A speed digit, a right-click course or a wheel turn that sends a
 * speed clears the LockTarget, while digits and wheel turns record what they asked for in
 * RequestedSpeed. The next wheel turn continues from that record; once forget_stale_request has
 * emptied its ship, the wheel starts again from the real velocity.
 */
#include "client/ecs/game/control.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "client/game_state.hpp"
#include "engine/log/log.hpp"

namespace client::ecs::game::control {

namespace {

using engine::input::KeyCode;
using engine::input::MouseButton;
using packets::ClientPackets;
using packets::SpatialForceKind;

constexpr std::string_view log_target = "client::ecs::game::control";

// Both tests are exact: Ctrl+Shift satisfies neither none() nor shift_only(), so a shortcut
// guarded by them does not fire for a larger key combination.
struct Modifiers {
    bool shift = false, ctrl = false, alt = false;
    bool none() const { return !shift && !ctrl && !alt; }
    bool shift_only() const { return shift && !ctrl && !alt; }
};

// The left and right key of a pair count as the same modifier.
Modifiers modifiers(const input::Keys& keys) {
    return {keys.any_pressed({KeyCode::ShiftLeft, KeyCode::ShiftRight}),
            keys.any_pressed({KeyCode::ControlLeft, KeyCode::ControlRight}),
            keys.any_pressed({KeyCode::AltLeft, KeyCode::AltRight})};
}

// The digit of a main-row digit key, or none.
std::optional<int> digit(KeyCode key) {
    // The range test and the subtraction below both need Digit0 to Digit9 to be consecutive,
    // ascending enumerators.
    if (key < KeyCode::Digit0 || key > KeyCode::Digit9) return std::nullopt;
    return int(key) - int(KeyCode::Digit0);
}

// A unit command sent by a letter, Space or arrow key without modifiers.
std::optional<ClientPackets> plain_command(KeyCode key) {
    // The switch looks at the key alone; handle has to rule out modifiers before it calls this.
    switch (key) {
        case KeyCode::KeyD: return ClientPackets{ClientPackets::CommandD{}};
        case KeyCode::Space: return ClientPackets{ClientPackets::Detonate{}};
        case KeyCode::KeyB: return ClientPackets{ClientPackets::CommandB{}};
        case KeyCode::KeyC: return ClientPackets{ClientPackets::Cloak{}};
        case KeyCode::KeyS: return ClientPackets{ClientPackets::Shield{}};
        case KeyCode::KeyR: return ClientPackets{ClientPackets::Repair{}};
        case KeyCode::KeyO: return ClientPackets{ClientPackets::Orbit{}};
        case KeyCode::ArrowUp: return ClientPackets{ClientPackets::CommandUp{}};
        case KeyCode::ArrowDown: return ClientPackets{ClientPackets::CommandDown{}};
        default: return std::nullopt;
    }
}

// Converts a whole-valued float to int without leaving the int range, where a plain cast would be
// undefined. NaN counts as 0.
int saturate(float v) {
    if (std::isnan(v)) return 0;
    // The largest int has no exact float and rounds up to 2147483648, one too many for an int, so
    // equality must saturate as well.
    if (v >= float(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (v <= float(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return int(v);
}

std::string button_list(const std::vector<MouseButton>& buttons) {
    static constexpr const char* names[] = {"Left", "Right", "Middle", "Back", "Forward", "Other"};
    std::string out = "[";
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (i > 0) out += ", ";
        // The button's numeric value is the index, so the table needs an entry for each
        // enumerator, in enumerator order.
        out += names[std::size_t(buttons[i])];
    }
    return out + "]";
}

std::string debug_form(const engine::input::ButtonInput<MouseButton>& buttons) {
    return "ButtonInput { pressed: " + button_list(buttons.get_pressed()) +
           ", just_pressed: " + button_list(buttons.get_just_pressed()) +
           ", just_released: " + button_list(buttons.get_just_released()) + " }";
}

// The world point under the cursor through the zoom camera; none (and the key is skipped) when
// the cursor is outside the window or the conversion fails.
struct CursorTarget {
    // These are references into the caller's query rows, so the rows must outlive this object.
    const engine::window::Window& window;
    const engine::render::Camera& camera;
    const engine::render::OrthographicProjection& projection;
    const engine::render::GlobalTransform& transform;

    std::optional<glm::vec2> world_point() const {
        // This test has to come first: it turns away a window without a cursor position before the
        // next line dereferences it.
        if (!cursor_inside(window)) return std::nullopt;
        return cursor_world_position(camera, projection, transform, window, *window.cursor_position());
    }
};

}  // namespace

// Pixel amounts add up until they fill a step. With 40 pixels per step, 50 pixels give 1 step and
// leave 10; another 35 make 45, which gives 1 step and leaves 5. Other units ignore the remainder
// and round away from zero, so 0.2 gives 1 step and -1.5 gives -2.
int wheel_steps(engine::input::MouseScrollUnit unit, float dy, float& remainder) {
    if (unit == engine::input::MouseScrollUnit::Pixel) {
        const float a = dy + remainder;
        // A broken amount must not poison every later turn of the wheel.
        if (!std::isfinite(a)) {
            remainder = 0.0F;
            return 0;
        }
        // Truncating toward zero leaves the rest with the sign of the total: -50 pixels give -1
        // step and a rest of -10, so turning back first cancels that rest.
        const float k = std::trunc(a / scroll_pixels_per_step);
        remainder = a - scroll_pixels_per_step * k;
        return saturate(k);
    }
    const int sign = dy > 0.0F ? 1 : (dy < 0.0F ? -1 : 0);
    const int magnitude = saturate(std::ceil(std::fabs(dy)));
    // The sign is applied in a wider type and the product is clamped before it is narrowed to int.
    const long long n = (long long)sign * (long long)magnitude;
    if (n > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (n < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return int(n);
}

// While a request for this ship is pending, quick turns build on it instead of on a velocity that
// lags behind. With 9 requested and the ship at 4, one step up asks for 10, but one step down asks
// for 3, because slowing starts from the lower of the two.
WheelSpeed wheel_speed(const RequestedSpeed& request, engine::Entity ship, bool locked, int steps,
                       float current_velocity, float max_velocity) {
    const float current = std::round(current_velocity);
    if (request.ship == ship && !locked) {
        const float old = request.speed;
        const float base = steps > 0 ? old : std::fmin(old, current);
        const float speed = std::fmin(std::fmax(0.0F, base + float(steps)), max_velocity);
        // At a limit the clamped speed equals the old request, and nothing needs sending: 12
        // requested with a maximum of 12 stays 12 on a step up.
        return {speed, speed != old};
    }
    // With no request for this ship, or under a lock, the rounded velocity is the base, so 4.4 and
    // one step up give 5. This is sent even if the number is unchanged, which lets the caller end
    // the lock.
    return {std::fmin(std::fmax(0.0F, current + float(steps)), max_velocity), true};
}

void handle(engine::Res<input::Keys> keys, engine::OptRes<ui::FocusElement> focus,
            engine::Query<engine::Entity, const components::MaxVelocity, engine::With<components::OwnShipEntity>>
                limits,
            engine::Query<const model::shipstatus::ShipStatusSet, const engine::render::Transform,
                          engine::With<components::OwnShipEntity>>
                ships,
            Windows windows, ZoomCameras cameras, engine::ResMut<lock::LockTarget> lock,
            engine::ResMut<RequestedSpeed> requested, engine::ResMut<resources::VisibleHudElements> hud,
            Packets packets) {
    // While some UI element has the focus, key presses belong to it and the whole handler stands
    // aside.
    if (focus) return;
    auto ship = ships.single();
    if (!ship) return;
    const glm::vec2 ship_position{std::get<1>(*ship).translation};
    auto window_row = windows.single();
    auto camera_row = cameras.single();
    if (!window_row || !camera_row) {
        engine::log::warn(log_target, "Zoom camera missing despite game state");
        return;
    }
    const auto& [camera, projection, camera_transform] = *camera_row;
    const CursorTarget cursor{std::get<0>(*window_row), camera, projection, camera_transform};

    // The limit comes from a query of its own, so an own ship without MaxVelocity can still be
    // controlled. Its speed is then not capped here, and the request is stored without a ship, so
    // the wheel does not treat it as pending.
    float limit = std::numeric_limits<float>::max();
    std::optional<engine::Entity> request_ship;
    if (auto row = limits.single()) {
        limit = float(std::get<1>(*row).value);
        request_ship = std::get<0>(*row);
    }
    const Modifiers mods = modifiers(*keys);

    auto request_speed = [&](int value) {
        // The target is read before mutable access is taken, so the lock is touched only if there
        // is something to clear.
        if (lock->target) lock.get_mut().target.reset();
        // The capped value is both stored and sent, so the record matches the message: a 9 with a
        // limit of 7 becomes 7 in both.
        const float speed = std::fmin(float(value), limit);
        auto& r = requested.get_mut();
        r.ship = request_ship;
        r.speed = speed;
        packets.write(ClientPackets{ClientPackets::SetSpeed{speed}});
    };
    auto request_beam = [&](SpatialForceKind kind) {
        // The beam goes to a world point, not to an entity; without a point under the cursor the
        // key press is dropped.
        auto point = cursor.world_point();
        if (!point) return;
        engine::log::debug(log_target, "Request {} beam on position {},{}",
                           kind == SpatialForceKind::Tractor ? "tractor" : "pressure", point->x, point->y);
        packets.write(ClientPackets{ClientPackets::SpatialForce{point->x, point->y, kind}});
    };

    // Each key pressed this frame is handled on its own, so several can send commands in the same
    // frame. Every continue below moves on to the next key.
    for (KeyCode key : keys->get_just_pressed()) {
        if (auto d = digit(key)) {
            if (mods.none()) request_speed(*d);
            else if (mods.shift_only() && *d >= 1 && *d <= 3) request_speed(9 + *d);
            continue;
        }
        switch (key) {
            case KeyCode::KeyT:
                if (mods.none()) request_beam(SpatialForceKind::Tractor);
                continue;
            case KeyCode::KeyP:
                if (mods.none()) request_beam(SpatialForceKind::Pressure);
                continue;
            case KeyCode::KeyF:
                if (mods.none()) {
                    auto point = cursor.world_point();
                    if (!point) continue;
                    const float course = heading_degrees(ship_position, *point);
                    // A cursor exactly on the ship has no direction and gives a NaN course, which
                    // must not be sent.
                    if (std::isfinite(course)) packets.write(ClientPackets{ClientPackets::CommandF{course}});
                } else if (mods.shift_only()) {
                    auto point = cursor.world_point();
                    if (point) packets.write(ClientPackets{ClientPackets::CommandShiftF{point->x, point->y}});
                }
                continue;
            case KeyCode::KeyD:
                // Shift is enough here even with Ctrl or Alt held, unlike the other shifted keys,
                // which want Shift alone.
                if (mods.shift) packets.write(ClientPackets{ClientPackets::CommandShiftD{}});
                else if (mods.none()) packets.write(ClientPackets{ClientPackets::CommandD{}});
                continue;
            case KeyCode::KeyR:
                if (mods.shift_only()) hud.get_mut().refit = !hud->refit;
                else if (mods.none()) packets.write(ClientPackets{ClientPackets::Repair{}});
                continue;
            case KeyCode::Tab:
                if (mods.none()) {
                    auto& flags = hud.get_mut();
                    // Each flag is flipped by itself, so two that differ swap places and two that
                    // agree change together.
                    flags.teamlist = !flags.teamlist;
                    flags.messages = !flags.messages;
                }
                continue;
            default:
                // Keys without a case of their own get here, and any held modifier silences them.
                if (!mods.none()) continue;
                if (auto command = plain_command(key)) packets.write(std::move(*command));
        }
    }
}

void handle_click(engine::Res<engine::input::ButtonInput<MouseButton>> buttons, Windows windows,
                  engine::Query<const engine::render::Transform, engine::With<components::OwnShipEntity>> ships,
                  ZoomCameras cameras, MiniMapQuery minimaps, HudClickableQuery hud_nodes,
                  engine::ResMut<lock::LockTarget> lock, Packets packets) {
    auto window_row = windows.single();
    if (!window_row) {
        engine::log::warn(log_target, "No window available for click handler");
        return;
    }
    const auto& [window] = *window_row;
    auto ship = ships.single();
    if (!ship) return;
    // Without this test the dereference on the next line could hit an empty cursor position.
    if (!cursor_inside(window)) return;
    const glm::vec2 cursor = *window.cursor_position();
    auto camera_row = cameras.single();
    if (!camera_row) {
        engine::log::warn(log_target, "No camera available in game state for click handler");
        return;
    }
    // A click on a visible HUD node that takes clicks ends here, so it neither fires nor steers.
    if (cursor_over_hud(window, hud_nodes)) return;
    const auto& [camera, projection, camera_transform] = *camera_row;

    // The buttons are tested in turn, so if both are released in one frame only the left one acts.
    if (buttons->just_released(MouseButton::Left)) {
        engine::log::debug(log_target, "Clicked on {} at [{}, {}]", debug_form(*buttons), cursor.x, cursor.y);
        auto world = cursor_world_position(camera, projection, camera_transform, window, cursor);
        if (!world) return;
        engine::log::debug(log_target, "Request phaser shot to {},{}", world->x, world->y);
        packets.write(ClientPackets{ClientPackets::FirePhaser{world->x, world->y}});
    } else if (buttons->just_released(MouseButton::Right)) {
        auto on_minimap = viewport_contains(cursor, window.size(), minimaps);
        auto world = cursor_world_position(camera, projection, camera_transform, window, cursor);
        // The minimap wins over the zoom view behind it. Both give world coordinates, so the
        // course is worked out the same way for either.
        auto target = on_minimap ? on_minimap : world;
        if (!target) return;
        if (lock->target) lock.get_mut().target.reset();
        const float course = heading_degrees(glm::vec2(std::get<0>(*ship).translation), *target);
        // A target exactly at the ship's position gives no finite course; the lock has already
        // been cleared by then, but no message goes out.
        if (std::isfinite(course)) packets.write(ClientPackets{ClientPackets::SetCourse{course}});
    }
}

void handle_scroll_speed(engine::Res<engine::input::AccumulatedMouseScroll> scroll,
                         engine::OptRes<ui::FocusElement> focus, Windows windows, HudClickableQuery hud_nodes,
                         engine::Query<engine::Entity, const model::moving::Velocity, const components::MaxVelocity,
                                       engine::With<components::OwnShipEntity>>
                             ships,
                         engine::ResMut<RequestedSpeed> requested, engine::ResMut<lock::LockTarget> lock,
                         Packets packets) {
    const float dy = scroll->delta.y;
    if (dy == 0.0F) return;
    if (focus) return;
    // A turn over the HUD or during focus is dropped before wheel_steps sees it, so it does not
    // add to the remainder either.
    if (auto window = windows.single(); window && cursor_over_hud(std::get<0>(*window), hud_nodes)) return;
    auto ship = ships.single();
    if (!ship) return;
    const auto& [entity, velocity, max_velocity] = *ship;
    // This stores the new remainder even when it yields no step, which is how several small pixel
    // amounts come to one step later.
    const int steps = wheel_steps(scroll->unit, dy, requested.get_mut().scroll_remainder);
    if (steps == 0) return;
    const WheelSpeed next = wheel_speed(*requested, entity, lock->target.has_value(), steps, velocity.value,
                                        float(max_velocity.value));
    auto& r = requested.get_mut();
    r.ship = entity;
    r.speed = next.speed;
    // Sending is declined only when this ship's request is already at that speed and no lock is
    // set, so there is no lock to clear on this path.
    if (!next.send) return;
    if (lock->target) lock.get_mut().target.reset();
    packets.write(ClientPackets{ClientPackets::SetSpeed{next.speed}});
}

// Only the ship is cleared; the speed and the scroll remainder stay. An empty ship is enough,
// since wheel_speed compares it with the own ship before it uses the old speed.
void forget_stale_request(engine::Res<lock::LockTarget> lock,
                          engine::Query<const model::shipstatus::ShipStatusSet, engine::With<components::OwnShipEntity>>
                              ships,
                          engine::ResMut<RequestedSpeed> requested) {
    bool out_of_action = false;
    if (auto ship = ships.single()) {
        const auto& [status] = *ship;
        out_of_action = (status.bits & (model::shipstatus::ShipStatusSet::DESTROYED |
                                        model::shipstatus::ShipStatusSet::DOCKED)) != 0;
    }
    // Testing for a stored ship first avoids taking mutable access in every frame in which a lock
    // or docking lasts.
    if ((out_of_action || lock->target) && requested->ship) requested.get_mut().ship.reset();
}

// The systems run only in the Game state. RequestedSpeed has to be registered as well, because
// three of them take it as a required resource.
void ControlPlugin::build(engine::App& app) const {
    app.add_systems(engine::Update, engine::group(handle_click, handle, handle_scroll_speed, forget_stale_request)
                                        .run_if(engine::in_state(game_state::GameState::Game)));
    app.init_resource<RequestedSpeed>();
}

}  // namespace client::ecs::game::control
