/*
 * Turns model positions and headings into what is drawn: they are copied into Transforms, then the
 * zoom camera is moved onto the own ship's Transform. The two steps are chained because the camera
 * reads what the first one writes. The per-frame systems run only in the Game state, and the
 * engine sound has its own cleanup on leaving it.
 */
#include "client/ecs/game/movement.hpp"

#include <cmath>

#include "client/ecs/game/engine_sound.hpp"
#include "client/game_state.hpp"
#include "client/ui/node_parts.hpp"
#include "engine/log/log.hpp"

namespace client::ecs::game::movement {

using engine::render::Transform;

glm::quat heading_rotation(float degrees) {
    // Half the angle of a turn by -degrees about z, in 32-bit floats.
    const float h = degrees * -0.017453292f * 0.5f;
    // The quaternion takes w first. For 90 degrees h is about -0.785, giving w 0.707 and z -0.707,
    // which turns +y onto +x: a clockwise turn, hence the minus sign above.
    return glm::quat(std::cos(h), 0.0f, 0.0f, std::sin(h));
}

void update_transform(engine::Query<const model::moving::Position, const model::moving::Direction,
                                    engine::Mut<Transform>>
                          moving) {
    engine::log::trace("client::ecs::game::movement", "Update transform from positions");
    for (auto [position, direction, transform] : moving) {
        Transform& t = transform.get_mut();
        t.translation.x = position.x;
        t.translation.y = position.y;
        t.rotation = heading_rotation(direction.value);
    }
}

// The Without filter keeps the two queries apart, since one writes Transforms and the other reads
// them.
void update_zoom_camera_position(
    engine::Query<engine::Mut<Transform>, engine::With<ZoomCameraComponent>> cameras,
    engine::Query<const Transform, engine::With<components::OwnShipEntity>, engine::Without<ZoomCameraComponent>>
        own_ship) {
    engine::log::trace("client::ecs::game::movement", "Update zoom camera position");
    auto camera = cameras.single();
    auto ship = own_ship.single();
    // Before the own ship exists, or after it is gone, the camera keeps its last place.
    if (!camera || !ship) return;
    const Transform& s = std::get<0>(*ship);
    Transform& c = std::get<0>(*camera).get_mut();
    c.translation.x = s.translation.x;
    c.translation.y = s.translation.y;
}

void ClientMovementPlugin::build(engine::App& app) const {
    app.add_systems(engine::Update, engine::chain(update_transform, update_zoom_camera_position)
                                        .run_if(engine::in_state(game_state::GameState::Game)));
    app.add_systems(engine::Update, engine::system(update_engine_sound).run_if(engine::in_state(game_state::GameState::Game)))
        .add_systems(engine::OnExit{game_state::GameState::Game}, despawn_engine_sound);
}

}  // namespace client::ecs::game::movement
