#include "client/ecs/game/camera.hpp"

namespace client::ecs::game::camera {

void GameCameraPlugin::build(engine::App&) const {}

}  // namespace client::ecs::game::camera
