#pragma once
// The ship-status gauges: the colour rules from the own ship's percentages, the systems that
// repaint the gauge meshes (only when a colour changes, so an unchanged gauge is never uploaded
// again), and the placement that follows the window height.

#include <cstddef>
#include <cstdint>

#include <glm/vec4.hpp>

#include "client/components.hpp"
#include "client/ecs/game/control.hpp"
#include "client/ecs/game/hud/mesh.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/render/components.hpp"
#include "engine/window/window.hpp"

namespace client::ecs::game::hud {

// Marks the ship-status root, the parent of the gauge meshes.
struct HudShipStatus {};

// Named colours of the gauges (linear RGBA; above 1 glows through the HUD camera's bloom).
inline constexpr glm::vec4 unlit_cell{0.08F, 0.08F, 0.08F, 1.0F};
inline constexpr glm::vec4 shield_cell{0.0F, 1.5F, 2.0F, 1.0F};
inline constexpr glm::vec4 energy_cell{0.3F, 2.0F, 4.0F, 1.0F};
inline constexpr glm::vec4 heat_cell{8.0F, 2.5F, 0.3F, 1.0F};
inline constexpr glm::vec4 speed_cell{0.3F, 2.0F, 6.0F, 1.0F};
inline constexpr glm::vec4 requested_speed_cell{8.0F, 2.5F, 0.3F, 1.0F};

// min(percent / 100, 1).
float fill(std::uint8_t percent);
// Cells lit by the cell rule: ceil(count * fill); a negative or non-number product lights none.
std::size_t lit_cells(std::size_t count, float fill);
// The colour of hull cell with fill fraction f (its own part of the hull, 0..1).
glm::vec4 hull_cell_color(float f);
// The reactor disc and the thin circles' edge colours at heat h (0..1).
glm::vec4 reactor_disc_color(float h);
glm::vec4 reactor_inner_color(float h);
glm::vec4 reactor_outer_color(float h);

// The cell that marks the requested speed, or none when it is not shown.
std::optional<std::size_t> requested_speed_cell_index(const control::RequestedSpeed& request,
                                                      engine::Entity own_ship, std::uint16_t max_velocity,
                                                      std::size_t cells);

// The ship-status root's transform for a window `height` logical pixels high.
engine::render::Transform ship_status_placement(float height);

using Meshes = engine::ResMut<engine::Assets<engine::render::Mesh>>;
template <class Marker>
using Gauges = engine::Query<const engine::render::Mesh2d, const SegmentedRing, engine::With<Marker>>;
template <class Percent>
using OwnStatus = engine::Query<const Percent, engine::With<components::OwnShipEntity>>;

void update_shield(OwnStatus<components::ShieldPercent> ship, Gauges<ShieldRing> gauges, Meshes meshes);
void update_energy(OwnStatus<components::EnergyPercent> ship, Gauges<EnergyArc> gauges, Meshes meshes);
void update_phaser_heat(OwnStatus<components::PhaserHeatPercent> ship, Gauges<PhaserHeatArc> gauges, Meshes meshes);
void update_torpedo_heat(OwnStatus<components::TorpedoHeatPercent> ship, Gauges<TorpedoHeatArc> gauges,
                         Meshes meshes);
void update_hull(OwnStatus<components::HullPercent> ship, Gauges<HullRing> gauges, Meshes meshes);
void update_speed(engine::Query<engine::Entity, const components::VelocityPercent, const components::MaxVelocity,
                                engine::With<components::OwnShipEntity>>
                      ship,
                  engine::Res<control::RequestedSpeed> requested, Gauges<SpeedBar> gauges, Meshes meshes);
void update_reactor_heat(OwnStatus<components::EngineHeatPercent> ship,
                         engine::Query<const engine::render::Mesh2d, const HeatRing> gauges, Meshes meshes);
void on_resize_ring(engine::MessageReader<engine::window::WindowResized> resizes,
                    engine::Query<engine::Mut<engine::render::Transform>, engine::With<HudShipStatus>> roots);

}  // namespace client::ecs::game::hud
