// Render plugins: RenderDataPlugin (asset stores with the image and font loaders, clear colour,
// text engine, propagation; works headless), RenderPlugin (draws each frame on the window's GL context), gizmo groups, and the
// DefaultPlugins / HeadlessPlugins sets (window + input + render).
#pragma once

#include "engine/app/app.hpp"
#include "engine/render/components.hpp"
#include "engine/render/gl.hpp"
#include "engine/render/gizmos.hpp"
#include "engine/render/systems.hpp"
#include "engine/window/plugin.hpp"

namespace engine::render {

struct RenderDataPlugin {
    void build(App& app) const;
};

// Needs the window's GL context: add after WindowPlugin.
struct RenderPlugin {
    void build(App& app) const;
};

// The live GL objects of the GPU renderer (none without RenderPlugin), for leak checks.
std::optional<gl::ObjectCounts> gpu_object_counts(const World& world);

// Registers a gizmo group (its GizmoStore<Group> resource), before start-up.
template <class Group>
struct GizmoGroupPlugin {
    void build(App& app) const {
        if (app.world().has_resource<GizmoStore<Group>>()) return;
        app.init_resource<GizmoStore<Group>>();
        app.world().init_resource<GizmoGroups>().groups.push_back(
            {[](const World& w) -> const GizmoConfig& { return w.resource<GizmoStore<Group>>().config; },
             [](World& w) { return &w.get_resource_mut_unmarked<GizmoStore<Group>>()->lines; }});
    }
};

// The engine's default gizmo group.
struct DefaultGizmos {};

// The window, input and renderer of a real client.
struct DefaultPlugins {
    window::Window primary_window;
    void build(App& app) const;
};

// The same without a screen: a simulated window, input injection, render data without a GPU.
struct HeadlessPlugins {
    window::Window primary_window;
    void build(App& app) const;
};

}  // namespace engine::render
