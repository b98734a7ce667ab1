#pragma once
// The game screen's cameras: the zoom view following the own ship, the minimap camera drawing the
// universe into the minimap image shown top right, the HUD camera (HDR, bloom, filmic tonemapping,
// blended over the window) and the nebula background. Spawned on entering Game, re-fitted on every
// window resize, despawned with every game entity on leaving Game.

#include <cstdint>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "client/assets/mod.hpp"
#include "client/ecs/game/mod.hpp"
#include "engine/app/app.hpp"
#include "engine/render/components.hpp"
#include "engine/window/window.hpp"

namespace client::ecs::game::camera {

// The minimap image's side in pixels for a physical window width: 20 % of it, truncated.
std::uint32_t minimap_side(std::uint32_t physical_width);
// The zoom view: 30000 world units wide, as high as the window's aspect ratio gives.
engine::render::OrthographicProjection zoom_projection(std::uint32_t physical_width, std::uint32_t physical_height);
// The minimap camera's fixed 100000 x 100000 view.
engine::render::OrthographicProjection minimap_projection();
// The minimap sprite's size (logical pixels) and translation (UI coordinates) for a window; its
// top-right corner is the window's.
struct MinimapPlacement {
    glm::vec2 size{0.0f};
    glm::vec3 translation{0.0f};
};
MinimapPlacement minimap_placement(const engine::window::WindowResolution& window);
// The HUD camera's bloom.
engine::render::Bloom hud_bloom();

using PrimaryWindowQuery =
    engine::Query<const engine::window::Window, engine::With<engine::window::PrimaryWindow>>;

void spawn_game_camera(engine::Commands commands, PrimaryWindowQuery windows,
                       engine::ResMut<engine::Assets<engine::render::Image>> images,
                       engine::Res<assets::TextureAssets> textures);
void despawn_game_camera(
    engine::Commands commands,
    engine::Query<engine::Entity, engine::Or<engine::With<GameElement>, engine::With<ZoomCameraComponent>,
                                             engine::With<MiniMapCameraComponent>>>
        entities);
void resize_zoom(PrimaryWindowQuery windows,
                 engine::Query<engine::Mut<engine::render::Camera>, engine::Mut<engine::render::OrthographicProjection>,
                               engine::With<ZoomCameraComponent>>
                     cameras);
void resize_minimap(
    PrimaryWindowQuery windows,
    engine::Query<engine::Mut<engine::render::OrthographicProjection>, const engine::render::Camera,
                  engine::With<MiniMapCameraComponent>>
        cameras,
    engine::Query<engine::Mut<engine::render::Sprite>, engine::Mut<engine::render::Transform>,
                  engine::With<MiniMapComponent>>
        minimaps,
    engine::ResMut<engine::Assets<engine::render::Image>> images);

struct GameCameraPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game::camera
