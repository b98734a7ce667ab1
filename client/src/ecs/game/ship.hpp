#pragma once
// Ship displays: the sprite by class and faction, five child displays (detonate area, scanner,
// cloak scanner, shield, repair picture), a zoom-view and a minimap label, the cloak fade, the
// shield's strength, and the explosion that ends a destroyed ship (and, for the own ship, the game).
//
// A ship entity arrives from the server-state handlers with model components only; the first
// update that sees it with a Position and no Sprite dresses it once.

#include <cstdint>
#include <string>

#include "client/assets/loading.hpp"
#include "client/assets/mod.hpp"
#include "client/components.hpp"
#include "client/ecs/game/mod.hpp"
#include "client/resources.hpp"
#include "engine/app/app.hpp"
#include "engine/input/input.hpp"
#include "engine/render/components.hpp"
#include "engine/window/window.hpp"
#include "model/combat.hpp"
#include "model/faction.hpp"
#include "model/model.hpp"
#include "model/moving.hpp"
#include "model/ship.hpp"
#include "model/shipstatus.hpp"
#include "model/user.hpp"

namespace client::ecs::game::ship {

// Markers of the child displays.
struct DetonateAreaDisplay {};
struct ShieldDisplay {};
struct RepairDisplay {};

// The two labels of a ship (top-level entities that name their ship).
struct ShipZoomLabel {
    engine::Entity ship;
};
struct ShipMinimapLabel {
    engine::Entity ship;
};

// Every ship picture is this many world units wide at the reference picture's width.
inline constexpr float ship_width = 700.0f;
// The cloaked sprite's alpha and the fade step per frame.
inline constexpr float cloaked_alpha = 0.2f;
inline constexpr float cloak_step = 0.01f;
// Audible ranges of cloaking and of ship explosions.
inline constexpr float cloak_sound_range = 10000.0f;
inline constexpr float explosion_sound_range = 15000.0f;
// One explosion tile lasts this long; the game returns to ship selection this long after it ends.
inline constexpr std::uint64_t explosion_tile_millis = 50;
inline constexpr float return_delay_secs = 3.0f;

// The label's faction letter and user id ("H3"); "??" when the user is unknown.
std::string label_text(model::faction::Faction faction, const model::NetworkEntityId* user);
// The sprite alpha after one frame of the cloak fade.
float cloak_fade_step(float alpha, bool cloaked);
// A sound's volume at distance d within range r: 10^(-d / r).
float distance_volume(float distance, float range);
// The zoom label's translation for a ship at viewport point v (logical pixels from the top-left)
// of a window of logical size (w, h); none when the point lies outside the window.
std::optional<glm::vec3> zoom_label_translation(glm::vec2 viewport_point, glm::vec2 window_size);
// The ship lifetime and the return delay of an explosion of n tiles.
engine::Duration explosion_lifetime(std::size_t tiles);
float explosion_return_delay_secs(std::size_t tiles);

using OwnShipPositions = engine::Query<const model::moving::Position, engine::With<components::OwnShipEntity>>;

void spawn_ship_sprite(
    engine::Commands commands,
    engine::Query<engine::Entity, const model::faction::Faction, const model::moving::Position,
                  const model::moving::Direction, const model::ship::ShipType, const model::Link,
                  engine::Opt<const model::ship::Scanner>, engine::Opt<const model::ship::CloakScanner>,
                  engine::Opt<const components::OwnShipEntity>, engine::Without<engine::render::Sprite>>
        ships,
    engine::Query<const model::NetworkEntityId, engine::With<model::user::Username>> users,
    engine::Res<assets::TextureAssets> textures, engine::Res<assets::theme::Theme> theme,
    engine::Res<assets::AssetHandles> handles, engine::Res<engine::Assets<engine::render::Image>> images);

void update_cloak_state(engine::Commands commands,
                        engine::Query<const model::shipstatus::ShipStatusSet, const model::moving::Position,
                                      engine::Mut<engine::render::Sprite>>
                            ships,
                        OwnShipPositions own_ship, engine::Res<assets::AudioAssets> audio);

void update_repair_state(
    engine::Query<const model::shipstatus::ShipStatusSet, engine::With<engine::render::Sprite>> ships,
    engine::Query<const engine::Parent, engine::Mut<engine::render::Visibility>, engine::Mut<engine::render::Transform>,
                  engine::With<RepairDisplay>>
        displays);

void update_shield_state(
    engine::Commands commands,
    engine::Query<const model::shipstatus::ShipStatusSet, engine::Opt<const components::ShieldPercent>,
                  engine::Opt<const components::OwnShipEntity>, engine::With<engine::render::Sprite>>
        ships,
    engine::Query<const engine::Parent, engine::Mut<engine::render::Visibility>,
                  engine::Mut<engine::render::MeshMaterial2d>, engine::With<ShieldDisplay>>
        shields,
    engine::ResMut<engine::Assets<engine::render::ColorMaterial>> materials, engine::Res<assets::AudioAssets> audio);

void update_detonate_area_state(
    engine::Query<engine::Entity, engine::With<components::OwnShipEntity>, engine::With<engine::render::Sprite>>
        own_ship,
    engine::Query<const engine::Parent, engine::Mut<engine::render::Visibility>, engine::With<DetonateAreaDisplay>>
        areas,
    engine::Res<engine::input::ButtonInput<engine::input::KeyCode>> keys);

void update_ship_zoom_label_positions(
    engine::Commands commands,
    engine::Query<const engine::window::Window, engine::With<engine::window::PrimaryWindow>> windows,
    engine::Query<const engine::render::Camera, const engine::render::OrthographicProjection,
                  const engine::render::GlobalTransform, engine::With<ZoomCameraComponent>>
        cameras,
    engine::Query<engine::Entity, const ShipZoomLabel, engine::Mut<engine::render::Transform>,
                  engine::Mut<engine::render::Visibility>>
        labels,
    engine::Query<const engine::render::GlobalTransform, engine::Opt<const engine::render::Visibility>,
                  engine::With<engine::render::Sprite>>
        ships);

void update_ship_minimap_label_positions(
    engine::Commands commands,
    engine::Query<const engine::render::Transform, const engine::render::Sprite, engine::With<MiniMapComponent>> minimaps,
    engine::Query<engine::Entity, const ShipMinimapLabel, engine::Mut<engine::render::Transform>,
                  engine::Mut<engine::render::Visibility>, engine::Without<MiniMapComponent>>
        labels,
    engine::Query<engine::Opt<const model::moving::Position>, const engine::render::Visibility> ships);

void spawn_explosion_animations(
    engine::Commands commands,
    engine::Query<engine::Entity, const model::moving::Position, engine::Mut<engine::render::Visibility>,
                  engine::Added<components::Destroyed>, engine::With<engine::render::Sprite>,
                  engine::With<model::ship::ShipType>>
        destroyed,
    engine::Query<engine::Entity, const model::moving::Position, engine::With<components::OwnShipEntity>> own_ship,
    engine::Res<assets::TextureAssets> textures, engine::Res<assets::AudioAssets> audio,
    engine::Res<engine::Assets<engine::render::TextureAtlasLayout>> layouts);

// Update stage while in Game: the eight systems above, unordered.
struct ShipPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game::ship
