#pragma once
// The HUD's gauge meshes: arc bands built cell after cell, so that each gauge cell owns a run of
// consecutive vertices whose colours the gauge systems rewrite.
//
//   ArcMeshData data;
//   build_arc_points(data, 1.4F, 2.0F, 0.0F, 0.5F, 0.0F, std::pair{c, c});   // one band
//   auto [mesh, ring] = build_segment_ring(1.4F, 2.0F, 50, 0.03F, c);       // 50 cells, clockwise

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/render/assets.hpp"

namespace client::ecs::game::hud {

// The cells of a gauge mesh: cell i owns vertices i * vertices_per_segment up to the next cell's.
struct SegmentedRing {
    std::size_t segment_count = 0;
    std::size_t vertices_per_segment = 0;
    bool operator==(const SegmentedRing&) const = default;
};

// The reactor heat mesh: its first `disc_vertex_count` vertices are the disc, the rest the three
// thin circles (inner-edge and outer-edge vertex in turn).
struct HeatRing {
    std::size_t disc_vertex_count = 0;
};

// Markers of the gauge meshes (the reactor heat mesh is found by HeatRing).
struct ShieldRing {};
struct HullRing {};
struct PhaserHeatArc {};
struct TorpedoHeatArc {};
struct EnergyArc {};
struct SpeedBar {};

// A mesh under construction; colours are linear RGBA and may stay empty.
struct ArcMeshData {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> uvs;
    std::vector<glm::vec4> colors;
    std::vector<std::uint32_t> indices;
};

// Degrees as the nearest float of their radian value.
constexpr float radians(double degrees) { return float(degrees * 3.14159265358979323846 / 180.0); }

// Appends one band between two radii from `start` to `end` (radians, clockwise from straight up),
// in steps of at most 2 degrees; the colour pair colours the first and the second radius.
void build_arc_points(ArcMeshData& data, float r_first, float r_second, float start, float end, float z,
                      std::optional<std::pair<glm::vec4, glm::vec4>> colors);

// A triangle-list mesh of the data (vertex colours only when some were given).
engine::render::Mesh build_ring_mesh(ArcMeshData data);

// The 25-cell side arc of 205 to 335 degrees (left), or 25 to 155 degrees when mirrored (right);
// cell 0 at the bottom, all cells unlit.
std::pair<engine::render::Mesh, SegmentedRing> build_segmented_gauge_ring(float r_first, float r_second,
                                                                          bool mirrored);

// A full ring of `count` cells separated by `gap` radians on each side, cell 0 at the top,
// clockwise, all in one colour.
std::pair<engine::render::Mesh, SegmentedRing> build_segment_ring(float r_first, float r_second, std::size_t count,
                                                                  float gap, glm::vec4 color);

// The reactor heat disc and its three thin circles, all transparent.
std::pair<engine::render::Mesh, HeatRing> build_heat_mesh();

// The speed bar: 40 rectangles in a row under the rings.
std::pair<engine::render::Mesh, SegmentedRing> build_speed_bar();

}  // namespace client::ecs::game::hud
