/*
 * Creates the HUD when the Game state is entered, removes it on exit and registers the systems
 * that update it in between. spawn_ui makes two separate roots: a UI layout holding the refit
 * panel and the team list, and a ship-status root holding seven gauge meshes. Both carry
 * HudElement, the only thing despawn_ui looks for, so a new root needs that marker to be removed
 * with the rest. The gauges also carry the ring data and markers by which the update systems find
 * them.
 */
#include "client/ecs/game/hud/mod.hpp"

#include "client/game_state.hpp"
#include "engine/log/log.hpp"

namespace client::ecs::game::hud {

namespace {

using engine::render::Mesh;

// One gauge mesh under the ship-status root.
template <class... Parts>
void spawn_gauge(engine::ChildBuilder& parent, engine::Assets<Mesh>& meshes,
                 engine::Assets<engine::render::ColorMaterial>& materials, Mesh mesh, float z, Parts... parts) {
    // Each gauge gets a mesh of its own, because its vertex colours are rewritten independently of
    // the others. The material stays at its defaults, since the gauge colours live in the
    // vertices. The render layer is set on each gauge as well as on the root.
    parent.spawn(engine::render::Mesh2d{meshes.add(std::move(mesh))},
                 engine::render::MeshMaterial2d{materials.add(engine::render::ColorMaterial{})},
                 engine::render::Transform::from_xyz(0.0F, 0.0F, z), engine::render::RenderLayers::layer(hud_render_layer),
                 std::move(parts)...);
}

}  // namespace

void spawn_ui(engine::Commands commands,
              engine::Query<const model::faction::Faction, engine::With<components::OwnUserEntity>> own_users,
              engine::Res<assets::TextureAssets> textures, engine::Res<engine::Assets<assets::ImageAsset>> images,
              engine::Res<assets::FontAssets> fonts, engine::Res<ui::Theme> theme,
              engine::ResMut<teamlist::TeamListGridMap> cells,
              engine::Query<const engine::window::Window, engine::With<engine::window::PrimaryWindow>> windows,
              engine::ResMut<engine::Assets<engine::render::Mesh>> meshes,
              engine::ResMut<engine::Assets<engine::render::ColorMaterial>> materials) {
    engine::log::info("client::ecs::game::hud", "Spawning game HUD");
    auto own = own_users.single();
    // Without a single own user there is no faction for the refit panel, so no HUD is built at
    // all. The system is registered for state entry only and does not try again during the same
    // stay in Game.
    if (!own) return;
    const model::faction::Faction faction = std::get<0>(*own);

    commands.spawn(ui::ui_layout(engine::ui::FlexDirection::Column), HudElement{})
        .with_children([&](engine::ChildBuilder& root) {
            refit::spawn_refit_panel(root, faction, *textures, *images, *theme);
            teamlist::spawn_team_list(root, *fonts, *theme, cells.get_mut());
        });

    auto window = windows.single();
    // The panels above are already queued at this point, so a missing primary window costs only
    // the gauges.
    if (!window) return;
    // In the HUD camera's units (logical pixels), so the gauges sit at the bottom at any scale.
    const float height = std::get<0>(*window).resolution.height();
    auto& mesh_store = meshes.get_mut();
    auto& material_store = materials.get_mut();
    // The gauges are built in small mesh units around this root, whose transform scales and places
    // them together. on_resize_ring can therefore follow the window by changing this one entity.
    commands
        .spawn(HudElement{}, HudShipStatus{}, ship_status_placement(height), engine::render::Visibility::Inherited,
               engine::render::RenderLayers::layer(hud_render_layer), engine::Name{"Ship status"})
        .with_children([&](engine::ChildBuilder& status) {
            // The radii nest from the outside in: shield 1.4 to 2.0, hull 1.0 to 1.25, reactor
            // heat 0.5 to 0.9. A wider ring must keep clear of its neighbours.
            auto [shield, shield_ring] = build_segment_ring(1.4F, 2.0F, 50, 0.03F, shield_cell);
            spawn_gauge(status, mesh_store, material_store, std::move(shield), 0.0F, ShieldRing{}, shield_ring);
            // The starting colour is what hull_cell_color returns for a full cell, so an undamaged
            // hull needs no first repaint.
            auto [hull, hull_ring] = build_segment_ring(1.0F, 1.25F, 10, 0.05F, {0.0F, 1.0F, 2.0F, 1.0F});
            spawn_gauge(status, mesh_store, material_store, std::move(hull), 0.1F, HullRing{}, hull_ring);
            auto [heat, heat_ring] = build_heat_mesh();
            spawn_gauge(status, mesh_store, material_store, std::move(heat), 0.2F, heat_ring);
            // Phaser and torpedo heat share the left side as two thin arcs, 2.42 to 2.55 outside
            // 2.25 to 2.38. The energy arc on the right spans the width of both.
            auto [phaser, phaser_ring] = build_segmented_gauge_ring(2.42F, 2.55F, false);
            spawn_gauge(status, mesh_store, material_store, std::move(phaser), 0.0F, PhaserHeatArc{}, phaser_ring);
            auto [torpedo, torpedo_ring] = build_segmented_gauge_ring(2.25F, 2.38F, false);
            spawn_gauge(status, mesh_store, material_store, std::move(torpedo), 0.0F, TorpedoHeatArc{}, torpedo_ring);
            auto [energy, energy_ring] = build_segmented_gauge_ring(2.25F, 2.55F, true);
            spawn_gauge(status, mesh_store, material_store, std::move(energy), 0.0F, EnergyArc{}, energy_ring);
            auto [speed, speed_ring] = build_speed_bar();
            spawn_gauge(status, mesh_store, material_store, std::move(speed), 0.0F, SpeedBar{}, speed_ring);
        });
}

void despawn_ui(engine::Commands commands, engine::Query<engine::Entity, engine::With<HudElement>> roots) {
    for (auto [root] : roots) commands.entity(root).despawn();
}

void HudPlugin::build(engine::App& app) const {
    using game_state::GameState;
    // spawn_ui takes this map as a mutable resource, so it has to exist before the Game state is
    // first entered.
    app.init_resource<teamlist::TeamListGridMap>();
    app.add_systems(engine::OnEnter{GameState::Game}, spawn_ui);
    app.add_systems(engine::OnExit{GameState::Game}, despawn_ui);
    // One run condition for all twelve; registered as three groups, which keeps GCC's bounds
    // analysis of one long group quiet in optimised builds.
    app.add_systems(engine::Update,
                    engine::group(on_resize_ring, teamlist::update_team_list_content,
                                  teamlist::update_team_list_visibility, teamlist::scroll_team_list)
                        .run_if(engine::in_state(GameState::Game)),
                    engine::group(refit::update_refit_visibility, update_shield, update_hull, update_reactor_heat)
                        .run_if(engine::in_state(GameState::Game)),
                    engine::group(update_phaser_heat, update_torpedo_heat, update_speed, update_energy)
                        .run_if(engine::in_state(GameState::Game)));
}

}  // namespace client::ecs::game::hud
