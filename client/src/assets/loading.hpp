#pragma once
// Asset loading in the two loading states, the "Loading..." screen, and the shared display assets.

#include "client/assets/mod.hpp"
#include "client/assets/theme.hpp"
#include "engine/app/app.hpp"
#include "engine/ecs/assets.hpp"
#include "engine/render/assets.hpp"

namespace client::assets {

// Meshes and colour materials shared by every ship, phaser and beam display.
struct AssetHandles {
    engine::Handle<engine::render::Mesh> shield_mesh;
    engine::Handle<engine::render::ColorMaterial> neutral_material;
    engine::Handle<engine::render::ColorMaterial> team1_material;
    engine::Handle<engine::render::ColorMaterial> team2_material;
    engine::Handle<engine::render::ColorMaterial> team3_material;
    engine::Handle<engine::render::ColorMaterial> team4_material;
    engine::Handle<engine::render::Mesh> circle_mesh;
    engine::Handle<engine::render::ColorMaterial> scanner_material;
    engine::Handle<engine::render::ColorMaterial> detonate_area_material;
    engine::Handle<engine::render::Mesh> phaser_mesh;
    engine::Handle<engine::render::Mesh> spatial_force_mesh;
};

// The loading screen's root node.
struct LoadingUi {};

// Loads the fonts and the theme in LoadingPass1, the textures and sounds behind the "Loading..."
// screen in LoadingPass2, then moves on to PreAuthentication.
struct AssetLoadPlugin {
    void build(engine::App& app) const;
};

// On leaving LoadingPass1: the default theme becomes the Theme resource and its background the
// clear colour.
void init_theme_resource(engine::Res<client::assets::ThemeAssets> themes,
                         engine::Res<engine::Assets<client::assets::theme::Theme>> store,
                         engine::Commands commands);
// The engine's default font, for every text that names none (the performance indicator among
// them): the pack's Roboto Medium, loaded in the first pass.
void init_default_font(engine::OptRes<client::assets::FontAssets> fonts, engine::Commands commands);
void spawn_ui(engine::Res<client::assets::FontAssets> fonts,
              engine::Res<client::assets::theme::Theme> theme,
              engine::ResMut<engine::Assets<engine::render::Mesh>> meshes,
              engine::ResMut<engine::Assets<engine::render::ColorMaterial>> materials,
              engine::Commands commands);
void despawn_ui(engine::Query<engine::Entity, engine::With<LoadingUi>> roots, engine::Commands commands);

// Adds the four meshes and seven materials, in field order; the team materials take the theme's
// colours as they are now.
AssetHandles build_asset_handles(engine::Assets<engine::render::Mesh>& meshes,
                                 engine::Assets<engine::render::ColorMaterial>& materials,
                                 const client::assets::theme::Theme& theme);

// The shield disc: a centre and 32 rim points at radius 350, alpha growing towards the rim.
engine::render::Mesh shield_disc();
// A filled circle of `radius` around the origin with `segments` segments, normals +z.
engine::render::Mesh filled_circle(float radius, unsigned segments);

}  // namespace client::assets
