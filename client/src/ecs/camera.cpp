/*
 * Spawns the default camera for UI nodes; order 2 places it after the game's zoom (0) and minimap
 * (1) cameras and before its HUD camera (3).
 */
#include "client/ecs/camera.hpp"

#include "client/ui/mod.hpp"
#include "engine/render/components.hpp"
#include "engine/render/transform.hpp"
#include "engine/ui/ui.hpp"

namespace client::ecs::camera {

void spawn_ui_camera(engine::Commands commands) {
    engine::render::Camera camera;
    camera.order = 2;
    camera.msaa_samples = 4;
    commands.spawn(engine::render::Camera2d{}, camera, engine::render::OrthographicProjection{}, engine::render::Transform{},
                   engine::render::GlobalTransform{}, engine::ui::IsDefaultUiCamera{},
                   client::ui::ui_layers(), engine::Name{"UI Camera"});
}

}  // namespace client::ecs::camera
