#pragma once
// Transforms from model positions and headings, and the zoom camera following the own ship.

#include <glm/gtc/quaternion.hpp>

#include "client/assets/mod.hpp"
#include "client/components.hpp"
#include "client/ecs/audio.hpp"
#include "client/ecs/game/engine_sound.hpp"
#include "client/ecs/game/mod.hpp"
#include "engine/app/app.hpp"
#include "engine/render/transform.hpp"
#include "model/moving.hpp"

namespace client::ecs::game::movement {

// The rotation that turns a picture's top (+y) to a heading in degrees (0 = +y, clockwise).
glm::quat heading_rotation(float degrees);

// Translation x, y and rotation from Position and Direction; z and scale stay.
void update_transform(engine::Query<const model::moving::Position, const model::moving::Direction,
                                    engine::Mut<engine::render::Transform>>
                          moving);

// The zoom camera's x, y onto the single own ship's translation (z stays).
void update_zoom_camera_position(
    engine::Query<engine::Mut<engine::render::Transform>, engine::With<ZoomCameraComponent>> cameras,
    engine::Query<const engine::render::Transform, engine::With<components::OwnShipEntity>,
                  engine::Without<ZoomCameraComponent>>
        own_ship);

// Update stage while in Game: update_transform, then the camera follow; the engine sound.
struct ClientMovementPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game::movement
