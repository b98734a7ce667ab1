// Immediate-mode gizmo lines, rebuilt every frame, grouped by a configuration type that holds the
// group's render layers and enabled flag.
//
//   struct LockCurveGizmos {};
//   app.add_plugins(GizmoGroupPlugin<LockCurveGizmos>{});                     // before start-up
//   void configure(ResMut<GizmoStore<LockCurveGizmos>> g) { g.get_mut().config.render_layers = RenderLayers::of({0, 1}); }
//   void draw(ResMut<GizmoStore<LockCurveGizmos>> g) { g.get_mut().line({0, 0, 0}, {10, 0, 0}, color); }
#pragma once

#include <functional>
#include <vector>

#include "engine/ecs/world.hpp"
#include "engine/render/assets.hpp"
#include "engine/render/camera.hpp"

namespace engine::render {

struct GizmoConfig {
    bool enabled = true;
    RenderLayers render_layers;  // {0}
};

// The type-erased view of every registered group, for extraction (a resource).
struct GizmoGroups {
    struct Group {
        std::function<const GizmoConfig&(const World&)> config;
        std::function<std::vector<GizmoLine>*(World&)> lines;
    };
    std::vector<Group> groups;
};

// One group's configuration and this frame's segments (a resource); drawn segments are cleared
// after each frame's extraction.
template <class Group>
struct GizmoStore {
    GizmoConfig config;
    std::vector<GizmoLine> lines;

    void line(glm::vec3 start, glm::vec3 end, LinearRgba color) { lines.push_back({start, end, color, color}); }
    void line_gradient(glm::vec3 start, glm::vec3 end, LinearRgba start_color, LinearRgba end_color) {
        lines.push_back({start, end, start_color, end_color});
    }
    void linestrip(const std::vector<glm::vec3>& points, LinearRgba color) {
        for (std::size_t i = 1; i < points.size(); ++i) line(points[i - 1], points[i], color);
    }
    // A curve sampled at `segments` + 1 parameter values from t0 to t1.
    void curve(const std::function<glm::vec3(float)>& at, float t0, float t1, int segments, LinearRgba color) {
        for (int i = 1; i <= segments; ++i)
            line(at(t0 + (t1 - t0) * float(i - 1) / float(segments)), at(t0 + (t1 - t0) * float(i) / float(segments)),
                 color);
    }
};

}  // namespace engine::render
