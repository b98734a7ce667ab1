#pragma once
// The player's commands from keyboard and mouse: speed digits, ship commands, beams, course to
// the cursor, HUD toggles, phaser shots, course by right click and speed by wheel. Every command
// is one ClientPackets message; the game-server link sends the queue in its next fixed step.

#include <optional>

#include "client/components.hpp"
#include "client/ecs/game/camera.hpp"
#include "client/ecs/game/cursor.hpp"
#include "client/ecs/game/lock.hpp"
#include "client/ecs/input.hpp"
#include "client/resources.hpp"
#include "client/ui/mod.hpp"
#include "engine/app/app.hpp"
#include "engine/input/input.hpp"
#include "model/moving.hpp"
#include "model/shipstatus.hpp"
#include "packets/client_packets.hpp"

namespace client::ecs::game::control {

// The last speed the client asked for and for which own ship; the HUD shows it while it is
// pending for the current own ship.
struct RequestedSpeed {
    std::optional<engine::Entity> ship;
    float speed = 0.0F;
    // Pixel scrolling not yet turned into whole speed steps.
    float scroll_remainder = 0.0F;
    bool operator==(const RequestedSpeed&) const = default;
};

// Wheel pixels per speed step.
inline constexpr float scroll_pixels_per_step = 40.0F;

// Speed steps for one frame's wheel amount; a pixel amount carries its rest in `remainder`.
int wheel_steps(engine::input::MouseScrollUnit unit, float dy, float& remainder);

// The speed a wheel turn of `steps` asks for, from the pending request or the current speed.
// None when nothing is to be sent (the request stays as it was).
struct WheelSpeed {
    float speed = 0.0F;
    bool send = true;
};
WheelSpeed wheel_speed(const RequestedSpeed& request, engine::Entity ship, bool locked, int steps,
                       float current_velocity, float max_velocity);

using Windows = engine::Query<const engine::window::Window, engine::With<engine::window::PrimaryWindow>>;
using ZoomCameras = engine::Query<const engine::render::Camera, const engine::render::OrthographicProjection,
                                  const engine::render::GlobalTransform, engine::With<ZoomCameraComponent>>;
using Packets = engine::MessageWriter<packets::ClientPackets>;

// This frame's key presses in the game.
void handle(engine::Res<input::Keys> keys, engine::OptRes<ui::FocusElement> focus,
            engine::Query<engine::Entity, const components::MaxVelocity, engine::With<components::OwnShipEntity>>
                limits,
            engine::Query<const model::shipstatus::ShipStatusSet, const engine::render::Transform,
                          engine::With<components::OwnShipEntity>>
                ships,
            Windows windows, ZoomCameras cameras, engine::ResMut<lock::LockTarget> lock,
            engine::ResMut<RequestedSpeed> requested, engine::ResMut<resources::VisibleHudElements> hud,
            Packets packets);

// Phaser shot on left release, course on right release (zoom view or minimap).
void handle_click(engine::Res<engine::input::ButtonInput<engine::input::MouseButton>> buttons, Windows windows,
                  engine::Query<const engine::render::Transform, engine::With<components::OwnShipEntity>> ships,
                  ZoomCameras cameras, MiniMapQuery minimaps, HudClickableQuery hud_nodes,
                  engine::ResMut<lock::LockTarget> lock, Packets packets);

// Speed steps by the mouse wheel.
void handle_scroll_speed(engine::Res<engine::input::AccumulatedMouseScroll> scroll,
                         engine::OptRes<ui::FocusElement> focus, Windows windows, HudClickableQuery hud_nodes,
                         engine::Query<engine::Entity, const model::moving::Velocity, const components::MaxVelocity,
                                       engine::With<components::OwnShipEntity>>
                             ships,
                         engine::ResMut<RequestedSpeed> requested, engine::ResMut<lock::LockTarget> lock,
                         Packets packets);

// A docked or destroyed own ship, or a lock, ends the shown request.
void forget_stale_request(engine::Res<lock::LockTarget> lock,
                          engine::Query<const model::shipstatus::ShipStatusSet, engine::With<components::OwnShipEntity>>
                              ships,
                          engine::ResMut<RequestedSpeed> requested);

struct ControlPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game::control
