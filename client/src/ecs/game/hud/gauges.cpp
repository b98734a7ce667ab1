/*
 * Turns the own ship's percentages into vertex colours on the gauge meshes. An update system takes
 * the single own ship, scales its percentage to a fraction with fill, and hands a colour rule to
 * paint_cells, which finds a vertex's cell by division and leaves the writing to repaint. The
 * reactor gauge has no cells and calls repaint directly. Without a single own ship the systems
 * return early, so the gauges keep their last colours. Window resizes touch only the transform of
 * the ship-status root, never the meshes.
 */
#include "client/ecs/game/hud/gauges.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace client::ecs::game::hud {

namespace {

using engine::render::Mesh;

struct Stop {
    float position;
    glm::vec4 color;
};

glm::vec4 lerp(const glm::vec4& a, const glm::vec4& b, float u) { return a + u * (b - a); }

// Linear interpolation over four stops; the lower stop is the last one at or below h among the
// first three.
glm::vec4 four_stops(const std::array<Stop, 4>& stops, float h) {
    // A value exactly on an inner stop ends the lower segment with u = 1. For reactor_inner_color
    // at h = 0.7 the segment is 0.5 to 0.9, u is 0.5 and the colour is (12, 3.6, 0.6, 1).
    std::size_t lower = h <= stops[1].position ? 0 : (h <= stops[2].position ? 1 : 2);
    const Stop& p = stops[lower];
    const Stop& q = stops[lower + 1];
    // Stop positions must strictly increase, or this divides by zero. The clamp holds the end
    // colours for values outside the stops.
    const float u = std::clamp((h - p.position) / (q.position - p.position), 0.0F, 1.0F);
    return lerp(p.color, q.color, u);
}

// Repaints a mesh vertex by vertex with `color_of(vertex index)`, taking the mesh mutably (and so
// sending it to the GPU again) only when some colour differs.
template <class ColorOf>
void repaint(engine::Assets<Mesh>& meshes, const engine::render::Mesh2d& handle, ColorOf color_of) {
    const Mesh* mesh = meshes.get(handle.mesh);
    if (mesh == nullptr || mesh->colors.empty()) return;
    const std::size_t n = mesh->colors.size();
    // The value n stands for "no vertex differs"; the search below replaces it with the first that
    // does.
    std::size_t first = n;
    for (std::size_t v = 0; v < n; ++v) {
        if (mesh->colors[v] != color_of(v)) {
            first = v;
            break;
        }
    }
    if (first == n) return;
    // The comparison above uses the const pointer, so mutable access is requested only once a
    // write is certain. Vertices before `first` already match and are skipped.
    Mesh* out = meshes.get_mut(handle.mesh);
    for (std::size_t v = first; v < n; ++v) out->colors[v] = color_of(v);
}

// Paints every cell of every gauge with `cell_color(cell index, ring)`.
template <class Marker, class CellColor>
void paint_cells(Gauges<Marker>& gauges, engine::Assets<Mesh>& meshes, CellColor cell_color) {
    for (auto [handle, ring] : gauges) {
        // A ring built with zero cells has 0 here, which must not reach the division below. With 4
        // vertices per cell, vertex 9 belongs to cell 2.
        if (ring.vertices_per_segment == 0) continue;
        repaint(meshes, handle, [&](std::size_t v) { return cell_color(v / ring.vertices_per_segment, ring); });
    }
}

template <class Percent, class Marker>
void cell_rule(OwnStatus<Percent>& ship, Gauges<Marker>& gauges, Meshes& meshes, glm::vec4 lit_color) {
    auto row = ship.single();
    if (!row) return;
    const float s = fill(std::get<0>(*row).value);
    paint_cells(gauges, meshes.get_mut(), [&](std::size_t cell, const SegmentedRing& ring) {
        // With 25 cells at 50 percent, ceil(12.5) = 13, so cells 0 to 12 are lit.
        return cell < lit_cells(ring.segment_count, s) ? lit_color : unlit_cell;
    });
}

}  // namespace

// The byte can hold up to 255, so the cap keeps later cell counts within the ring.
float fill(std::uint8_t percent) { return std::min(float(percent) / 100.0F, 1.0F); }

std::size_t lit_cells(std::size_t count, float fill) {
    // Rounding up keeps one cell lit for any percentage above zero: 1 percent of 50 cells is 0.5,
    // which gives 1.
    const float product = std::ceil(float(count) * fill);
    // The negated test also catches NaN; converting NaN or a value of -1 or below to an unsigned
    // integer would be undefined.
    if (!(product > 0.0F)) return 0;
    return std::size_t(product);
}

// Expects f from 0 to 1, since a negative value would make the square root NaN. At f = 0.5 the
// gradient gives (3.75, 1.85, 0), and scaling by 0.707 gives about (2.65, 1.31, 0) with alpha 0.5.
glm::vec4 hull_cell_color(float f) {
    // This is the same colour a full cell gets at f = 1.
    if (std::isnan(f)) return {0, 1, 2, 1};
    // The alpha of these stops is never used; the returned alpha is f itself.
    static const std::array<Stop, 4> gradient{{{0.00F, {6.0F, 0.05F, 0.0F, 0}},
                                               {0.35F, {5.0F, 1.2F, 0.0F, 0}},
                                               {0.65F, {2.5F, 2.5F, 0.0F, 0}},
                                               {1.00F, {0.0F, 1.0F, 2.0F, 0}}}};
    std::size_t lower = f <= 0.35F ? 0 : (f <= 0.65F ? 1 : 2);
    const Stop& p = gradient[lower];
    const Stop& q = gradient[lower + 1];
    const glm::vec4 c = lerp(p.color, q.color, (f - p.position) / (q.position - p.position));
    // The root dims the cell as it empties, down to zero colour and zero alpha at f = 0, rather
    // than the grey of unlit_cell.
    const float k = std::sqrt(f);
    return {k * c.r, k * c.g, k * c.b, f};
}

glm::vec4 reactor_disc_color(float h) {
    const glm::vec4 cold{0.10F, 0.02F, 0.00F, 0.04F}, warm{0.35F, 0.06F, 0.00F, 0.10F}, hot{0.55F, 0.10F, 0.00F, 0.16F};
    // Both ramps meet at `warm`, so the colour does not jump at 0.9; the last tenth has a ramp of
    // its own.
    if (h <= 0.9F) return lerp(cold, warm, std::clamp(h / 0.9F, 0.0F, 1.0F));
    return lerp(warm, hot, std::clamp((h - 0.9F) / 0.1F, 0.0F, 1.0F));
}

glm::vec4 reactor_inner_color(float h) {
    static const std::array<Stop, 4> stops{{{0.0F, {0.6F, 0.2F, 0.03F, 1.0F}},
                                            {0.5F, {4.0F, 1.2F, 0.2F, 1.0F}},
                                            {0.9F, {20.0F, 6.0F, 1.0F, 1.0F}},
                                            {1.0F, {70.0F, 50.0F, 28.0F, 1.0F}}}};
    return four_stops(stops, h);
}

glm::vec4 reactor_outer_color(float h) {
    static const std::array<Stop, 4> stops{{{0.0F, {0.3F, 0.1F, 0.015F, 1.0F}},
                                            {0.5F, {1.6F, 0.4F, 0.0F, 1.0F}},
                                            {0.9F, {8.0F, 2.0F, 0.0F, 1.0F}},
                                            {1.0F, {35.0F, 20.0F, 8.0F, 1.0F}}}};
    return four_stops(stops, h);
}

std::optional<std::size_t> requested_speed_cell_index(const control::RequestedSpeed& request,
                                                      engine::Entity own_ship, std::uint16_t max_velocity,
                                                      std::size_t cells) {
    // A request made for another ship must not mark this one's bar, and the zero tests protect the
    // division and the final subtraction.
    if (request.ship != own_ship || max_velocity == 0 || cells == 0) return std::nullopt;
    const float r = request.speed / float(max_velocity);
    if (!(r > 0.0F)) return std::nullopt;
    // A positive ratio rounds up to at least 1, so subtracting 1 cannot wrap. Speed 50 of 100 on
    // 40 cells gives 20, hence index 19; requests above the maximum mark the last cell.
    const auto cell = std::size_t(std::ceil(float(cells) * std::min(r, 1.0F)));
    return std::min(cell, cells) - 1;
}

engine::render::Transform ship_status_placement(float height) {
    const float s = 0.5F * (6.0F * height / 100.0F);
    engine::render::Transform t;
    // The origin is the window centre, so -0.5 * height is the bottom edge. At height 1000 the
    // scale is 30 and y is 82.5 + 20 - 500 = -397.5, which leaves the speed bar's lower edge, 2.65
    // units down, 23 pixels above the bottom.
    t.translation = {0.0F, 2.75F * s + 2.0F * height / 100.0F - 0.5F * height, 0.0F};
    t.scale = {s, s, s};
    return t;
}

void update_shield(OwnStatus<components::ShieldPercent> ship, Gauges<ShieldRing> gauges, Meshes meshes) {
    cell_rule(ship, gauges, meshes, shield_cell);
}
void update_energy(OwnStatus<components::EnergyPercent> ship, Gauges<EnergyArc> gauges, Meshes meshes) {
    cell_rule(ship, gauges, meshes, energy_cell);
}
void update_phaser_heat(OwnStatus<components::PhaserHeatPercent> ship, Gauges<PhaserHeatArc> gauges, Meshes meshes) {
    cell_rule(ship, gauges, meshes, heat_cell);
}
void update_torpedo_heat(OwnStatus<components::TorpedoHeatPercent> ship, Gauges<TorpedoHeatArc> gauges,
                         Meshes meshes) {
    cell_rule(ship, gauges, meshes, heat_cell);
}

void update_hull(OwnStatus<components::HullPercent> ship, Gauges<HullRing> gauges, Meshes meshes) {
    auto row = ship.single();
    if (!row) return;
    const float s = fill(std::get<0>(*row).value);
    paint_cells(gauges, meshes.get_mut(), [&](std::size_t cell, const SegmentedRing& ring) {
        const float p = float(ring.segment_count) * s;
        // Unlike the other rings, a hull cell can be partly filled. At 55 percent of 10 cells p is
        // 5.5: cells 0 to 4 are full, cell 5 is half full and the rest are empty.
        return hull_cell_color(std::clamp(p - float(cell), 0.0F, 1.0F));
    });
}

void update_speed(engine::Query<engine::Entity, const components::VelocityPercent, const components::MaxVelocity,
                                engine::With<components::OwnShipEntity>>
                      ship,
                  engine::Res<control::RequestedSpeed> requested, Gauges<SpeedBar> gauges, Meshes meshes) {
    auto row = ship.single();
    if (!row) return;
    const auto& [entity, velocity, max_velocity] = *row;
    const float v = fill(velocity.value);
    paint_cells(gauges, meshes.get_mut(), [&](std::size_t cell, const SegmentedRing& ring) {
        // The index depends on the ring's cell count, so it is worked out per ring. The marker is
        // tested first and so shows over both lit and unlit cells.
        const auto marker = requested_speed_cell_index(*requested, entity, max_velocity.value, ring.segment_count);
        if (marker && cell == *marker) return requested_speed_cell;
        return cell < lit_cells(ring.segment_count, v) ? speed_cell : unlit_cell;
    });
}

void update_reactor_heat(OwnStatus<components::EngineHeatPercent> ship,
                         engine::Query<const engine::render::Mesh2d, const HeatRing> gauges, Meshes meshes) {
    auto row = ship.single();
    if (!row) return;
    const float h = fill(std::get<0>(*row).value);
    const glm::vec4 disc = reactor_disc_color(h), inner = reactor_inner_color(h), outer = reactor_outer_color(h);
    for (auto [handle, ring] : gauges) {
        repaint(meshes.get_mut(), handle, [&](std::size_t v) {
            if (v < ring.disc_vertex_count) return disc;
            // build_arc_points appends the inner vertex before the outer one, and each circle adds
            // an even number of vertices, so parity holds across all three circles.
            return (v - ring.disc_vertex_count) % 2 == 0 ? inner : outer;
        });
    }
}

void on_resize_ring(engine::MessageReader<engine::window::WindowResized> resizes,
                    engine::Query<engine::Mut<engine::render::Transform>, engine::With<HudShipStatus>> roots) {
    const engine::window::WindowResized* last = nullptr;
    for (const auto& resize : resizes.read()) last = &resize;
    // A window reported with no area keeps the previous placement, since a height of zero would
    // scale the gauges to nothing.
    if (last == nullptr || !(last->width > 0.0F) || !(last->height > 0.0F)) return;
    const auto placement = ship_status_placement(last->height);
    for (auto [transform] : roots) transform.set(placement);
}

}  // namespace client::ecs::game::hud
