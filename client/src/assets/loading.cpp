/*
 * Builds the meshes and materials shared by the displays and wires the two loading passes into the
 * app's states. Data runs through the states in order: the first pass yields fonts and theme,
 * leaving it turns the theme into a resource, and entering the second pass uses both to build the
 * shared handles and show the loading screen. That screen stays up while textures and sounds load
 * and is removed on the way out. Moving a system to another state breaks this chain, since
 * spawn_ui takes the fonts and the theme as required resources.
 */
#include "client/assets/loading.hpp"

#include <cmath>
#include <memory>
#include <numbers>

#include "client/game_state.hpp"
#include "client/ui/mod.hpp"
#include "engine/asset/plugin.hpp"
#include "engine/render/components.hpp"
#include "engine/log/log.hpp"
#include "engine/ui/ui.hpp"

namespace client::assets {

using engine::render::ColorMaterial;
using engine::render::LinearRgba;
using engine::render::Mesh;
using engine::render::Topology;

// Makes a triangle fan: vertex 0 is the centre, vertices 1 to 32 the rim, with 32 triangles and 96
// indices.
Mesh shield_disc() {
    constexpr float radius = 350.0F;
    // Tied to the angle step below: pi / 16 is a full turn divided by 32, so a change here needs a
    // matching change there.
    constexpr std::uint32_t rim = 32;
    Mesh mesh;
    mesh.topology = Topology::TriangleList;
    mesh.positions.emplace_back(0.0F, 0.0F, 0.0F);
    mesh.uvs.emplace_back(0.5F, 0.5F);
    for (std::uint32_t k = 1; k <= rim; ++k) {
        // Vertex 1 at the top, then clockwise with y up.
        float a = std::numbers::pi_v<float> / 2.0F -
                  static_cast<float>(k - 1) * std::numbers::pi_v<float> / 16.0F;
        mesh.positions.emplace_back(radius * std::cos(a), radius * std::sin(a), 0.0F);
        // Image rows run downwards while y runs up, hence the flipped v: the top vertex, with sine
        // 1, gets v = 0.
        mesh.uvs.emplace_back((std::cos(a) + 1.0F) / 2.0F, 1.0F - (std::sin(a) + 1.0F) / 2.0F);
    }
    mesh.normals.assign(mesh.positions.size(), {0.0F, 0.0F, 1.0F});
    for (std::uint32_t k = 1; k <= rim; ++k) {
        // The last triangle closes the disc by returning to vertex 1; vertex 33 doesn't exist.
        std::uint32_t next = k == rim ? 1 : k + 1;
        // The rim runs clockwise, so next comes before k to give counter-clockwise triangles, in
        // agreement with the +z normals.
        mesh.indices.insert(mesh.indices.end(), {0, next, k});
    }
    for (const auto& p : mesh.positions) {
        // Distance over radius is 0 at the centre and 1 on the rim, so alpha goes from 0 to a
        // third.
        float alpha = std::abs(std::sqrt(p.x * p.x + p.y * p.y) / radius) / 3.0F;
        mesh.colors.emplace_back(0.5F, 0.5F, 0.5F, alpha);
    }
    return mesh;
}

// A fan like the shield disc, but its rim starts on the +x axis and runs counter-clockwise. Zero
// segments leave the lone centre vertex and no triangles.
Mesh filled_circle(float radius, unsigned segments) {
    Mesh mesh;
    mesh.topology = Topology::TriangleList;
    mesh.positions.emplace_back(0.0F, 0.0F, 0.0F);
    mesh.uvs.emplace_back(0.5F, 0.5F);
    for (unsigned i = 0; i < segments; ++i) {
        float a = 2.0F * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(segments);
        mesh.positions.emplace_back(radius * std::cos(a), radius * std::sin(a), 0.0F);
        mesh.uvs.emplace_back((std::cos(a) + 1.0F) / 2.0F, 1.0F - (std::sin(a) + 1.0F) / 2.0F);
    }
    mesh.normals.assign(mesh.positions.size(), {0.0F, 0.0F, 1.0F});
    for (unsigned i = 1; i <= segments; ++i) {
        // With the rim already counter-clockwise, i comes before i + 1. The last segment wraps to
        // vertex 1 to stay inside the vertex list.
        mesh.indices.insert(mesh.indices.end(), {0, i, i == segments ? 1 : i + 1});
    }
    return mesh;
}

AssetHandles build_asset_handles(engine::Assets<Mesh>& meshes, engine::Assets<ColorMaterial>& materials,
                                 const client::assets::theme::Theme& theme) {
    using client::assets::theme::linear;
    auto material = [&](LinearRgba color) { return materials.add(ColorMaterial{color, std::nullopt}); };

    AssetHandles handles;
    handles.shield_mesh = meshes.add(shield_disc());
    handles.neutral_material = material(LinearRgba::from_srgb(0.5F, 0.5F, 0.5F, 1.0F));
    handles.team1_material = material(linear(theme.team1_color));
    handles.team2_material = material(linear(theme.team2_color));
    handles.team3_material = material(linear(theme.team3_color));
    handles.team4_material = material(linear(theme.team4_color));
    handles.circle_mesh = meshes.add(filled_circle(1000.0F, 32));
    handles.scanner_material = material(LinearRgba::from_srgb(0.5F, 0.5F, 0.5F, 0.02F));
    handles.detonate_area_material = material(LinearRgba::from_srgb(0.0F, 0.0F, 0.5F, 0.1F));

    // A segment of length 1 from the origin along +y, so scaling y by a distance gives a line of
    // that length.
    Mesh phaser;
    phaser.topology = Topology::LineStrip;
    phaser.positions = {{0.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F}};
    handles.phaser_mesh = meshes.add(std::move(phaser));

    Mesh beam;
    beam.topology = Topology::LineStrip;
    // A line strip joins neighbours in order, so the origin must stay in the middle to form a V
    // that opens to 700 wide at y = 6000.
    beam.positions = {{-350.0F, 6000.0F, 0.0F}, {0.0F, 0.0F, 0.0F}, {350.0F, 6000.0F, 0.0F}};
    // One colour per vertex; the count has to follow the number of positions.
    beam.colors.assign(3, {0.0F, 0.0F, 0.0F, 1.0F});
    handles.spatial_force_mesh = meshes.add(std::move(beam));
    return handles;
}

namespace {

using client::assets::theme::Theme;
using game_state::GameState;

}  // namespace

void init_theme_resource(engine::Res<client::assets::ThemeAssets> themes, engine::Res<engine::Assets<Theme>> store,
                         engine::Commands commands) {
    const Theme* theme = store->get(themes->default_theme);
    // The check has to come before both inserts, which dereference the pointer.
    if (theme == nullptr) engine::log::fatal("Failed to get default theme");
    commands.insert_resource(engine::render::ClearColor{client::assets::theme::linear(theme->background_color)});
    commands.insert_resource(*theme);
}

void init_default_font(engine::OptRes<client::assets::FontAssets> fonts, engine::Commands commands) {
    // Fonts are optional here: if the collection is absent, no default font is inserted and
    // start-up goes on.
    if (fonts) commands.insert_resource(engine::render::DefaultFont{fonts->roboto_medium});
}

void spawn_ui(engine::Res<client::assets::FontAssets> fonts, engine::Res<Theme> theme,
              engine::ResMut<engine::Assets<Mesh>> meshes, engine::ResMut<engine::Assets<ColorMaterial>> materials,
              engine::Commands commands) {
    commands.insert_resource(build_asset_handles(meshes.get_mut(), materials.get_mut(), *theme));
    client::ui::LabelStyle style{engine::ui::TextFont{fonts->orbitron, 20.0F},
                                 engine::ui::TextColor{client::ui::color(theme->text_color)},
                                 engine::ui::TextLayout{}};
    // LoadingUi sits on the root alone, which is how despawn_ui finds the screen again.
    commands.spawn(client::ui::ui_layout(engine::ui::FlexDirection::Column), LoadingUi{})
        .with_children([&](engine::ChildBuilder& root) { root.spawn(client::ui::label("Loading...", style), engine::ui::Node{}); });
}

void despawn_ui(engine::Query<engine::Entity, engine::With<LoadingUi>> roots, engine::Commands commands) {
    if (auto root = roots.single()) commands.entity(std::get<0>(*root)).despawn();
}

void AssetLoadPlugin::build(engine::App& app) const {
    if (!app.world().has_resource<engine::AssetServer>()) engine::log::fatal("Cannot get AssetServer");
    engine::register_asset<Theme>(app, {"json"}, client::assets::theme::load_theme);
    // These stores must exist before the passes finish: spawn_ui adds to the first two, and the
    // texture collection stops with a fatal error if the layout store is absent.
    app.init_asset<Mesh>().init_asset<ColorMaterial>().init_asset<client::assets::AtlasLayout>();

    engine::add_loading_state(app, GameState::LoadingPass1, GameState::LoadingPass2,
                              engine::LoadingPass().add<client::assets::FontAssets>().add<client::assets::ThemeAssets>());
    app.add_systems(engine::OnExit{GameState::LoadingPass1}, init_theme_resource, init_default_font);
    engine::add_loading_state(
        app, GameState::LoadingPass2, GameState::PreAuthentication,
        engine::LoadingPass().add<client::assets::TextureAssets>().add<client::assets::AudioAssets>());
    app.add_systems(engine::OnEnter{GameState::LoadingPass2}, spawn_ui)
        .add_systems(engine::OnExit{GameState::LoadingPass2}, despawn_ui);
}

}  // namespace client::assets
