/*
 * Generates the gauge geometry on the CPU. The builders append bands or rectangles to an
 * ArcMeshData, and build_ring_mesh moves its arrays into the finished mesh. Cells are appended in
 * index order with equal vertex counts, which lets the gauge systems find a cell by dividing the
 * vertex index. Changing the append order or the vertices per cell therefore changes which part of
 * a gauge lights up.
 */
#include "client/ecs/game/hud/mesh.hpp"

#include <cmath>

namespace client::ecs::game::hud {

namespace {

// Equals unlit_cell in gauges.hpp, so a cell that starts out unlit needs no repaint.
const glm::vec4 unlit{0.08F, 0.08F, 0.08F, 1.0F};

}  // namespace

void build_arc_points(ArcMeshData& data, float r_first, float r_second, float start, float end, float z,
                      std::optional<std::pair<glm::vec4, glm::vec4>> colors) {
    const float delta = end - start;
    // At least one step keeps the division by n valid for a zero-width band. A 3.9 degree cell
    // needs ceil(1.95) = 2 steps, hence 6 vertices.
    const std::size_t n = std::max<std::size_t>(1, std::size_t(std::ceil(std::fabs(delta) / radians(2.0))));
    // Indices count from the start of the whole mesh, so a band must be offset by the vertices
    // already there.
    const auto base = std::uint32_t(data.positions.size());
    // The end is included, because n steps need n + 1 vertex pairs.
    for (std::size_t j = 0; j <= n; ++j) {
        const float t = float(j) / float(n);
        const float theta = start + delta * t;
        // Clockwise from straight up: the point at angle theta is (r sin theta, r cos theta).
        const float c = std::cos(radians(90.0) - theta), s = std::sin(radians(90.0) - theta);
        data.positions.push_back({r_first * c, r_first * s, z});
        data.positions.push_back({r_second * c, r_second * s, z});
        data.normals.push_back({0, 0, 1});
        data.normals.push_back({0, 0, 1});
        data.uvs.push_back({0, t});
        data.uvs.push_back({1, t});
        if (colors) {
            data.colors.push_back(colors->first);
            data.colors.push_back(colors->second);
        }
    }
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t v = base + 2 * std::uint32_t(k);
        // The triangles run counter-clockwise seen from +z as long as r_first < r_second and start
        // < end; swapping either pair turns them over.
        data.indices.insert(data.indices.end(), {v, v + 3, v + 1, v, v + 2, v + 3});
    }
}

engine::render::Mesh build_ring_mesh(ArcMeshData data) {
    engine::render::Mesh mesh;
    mesh.topology = engine::render::Topology::TriangleList;
    mesh.positions = std::move(data.positions);
    mesh.normals = std::move(data.normals);
    mesh.uvs = std::move(data.uvs);
    mesh.colors = std::move(data.colors);
    mesh.indices = std::move(data.indices);
    return mesh;
}

std::pair<engine::render::Mesh, SegmentedRing> build_segmented_gauge_ring(float r_first, float r_second,
                                                                          bool mirrored) {
    constexpr std::size_t cells = 25;
    ArcMeshData data;
    for (std::size_t i = 0; i < cells; ++i) {
        // The 25 cells of 5.2 degrees fill 130 degrees, and trimming 0.65 at both ends leaves 1.3
        // degrees between neighbours.
        double start = 205.0 + 5.2 * double(i) + 0.65;
        double end = 205.0 + 5.2 * double(i + 1) - 0.65;
        if (mirrored) {
            // Mirroring reverses the direction, so the ends are swapped to keep start below end.
            // Cell 0 goes from 205.65..209.55 to 150.45..154.35 degrees and stays at the bottom.
            const double s = start;
            start = 360.0 - end;
            end = 360.0 - s;
        }
        build_arc_points(data, r_first, r_second, radians(start), radians(end), 0.0F, std::pair{unlit, unlit});
    }
    // Counted before the move below empties the data.
    const std::size_t vertices = data.positions.size();
    return {build_ring_mesh(std::move(data)), SegmentedRing{cells, vertices / cells}};
}

std::pair<engine::render::Mesh, SegmentedRing> build_segment_ring(float r_first, float r_second, std::size_t count,
                                                                  float gap, glm::vec4 color) {
    ArcMeshData data;
    if (count == 0) return {build_ring_mesh(std::move(data)), SegmentedRing{0, 0}};
    // The gap must stay under half of w, or the cell's band would run backwards.
    const float w = radians(360.0) / float(count);
    for (std::size_t k = 0; k < count; ++k)
        build_arc_points(data, r_first, r_second, float(k) * w + gap, float(k + 1) * w - gap, 0.0F,
                         std::pair{color, color});
    const std::size_t vertices = data.positions.size();
    return {build_ring_mesh(std::move(data)), SegmentedRing{count, vertices / count}};
}

std::pair<engine::render::Mesh, HeatRing> build_heat_mesh() {
    const glm::vec4 clear{0, 0, 0, 0};
    ArcMeshData data;
    build_arc_points(data, 0.5F, 0.9F, 0.0F, radians(360.0), 0.0F, std::pair{clear, clear});
    // Taken before the circles are added, as it marks where their vertices begin.
    const std::size_t disc = data.positions.size();
    for (float c : {0.6F, 0.7F, 0.8F})
        build_arc_points(data, c - 0.006F, c + 0.006F, 0.0F, radians(360.0), 0.002F, std::pair{clear, clear});
    return {build_ring_mesh(std::move(data)), HeatRing{disc}};
}

std::pair<engine::render::Mesh, SegmentedRing> build_speed_bar() {
    constexpr std::size_t cells = 40;
    ArcMeshData data;
    for (std::size_t i = 0; i < cells; ++i) {
        const float x0 = -1.6F + 0.08F * float(i);
        // Each cell is 0.064 wide with 0.016 left free after it, so cell 0 spans -1.6 to -1.536.
        const float x1 = x0 + 0.08F - 0.016F;
        const auto b = std::uint32_t(4 * i);
        data.positions.insert(data.positions.end(),
                              {{x0, -2.65F, 0}, {x1, -2.65F, 0}, {x1, -2.45F, 0}, {x0, -2.45F, 0}});
        for (int k = 0; k < 4; ++k) {
            data.normals.push_back({0, 0, 1});
            data.uvs.push_back({0, 0});
            data.colors.push_back(unlit);
        }
        data.indices.insert(data.indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
    }
    return {build_ring_mesh(std::move(data)), SegmentedRing{cells, 4}};
}

}  // namespace client::ecs::game::hud
