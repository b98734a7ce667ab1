/*
 * Wires rendering into the app. The data plugin sets up stores, loaders and propagation systems
 * without touching the GPU, while the GPU plugin adds a renderer resource and a hook that
 * prepares, draws and presents a frame. Both plugin sets share the data plugin, and only the one
 * with a real window adds the renderer.
 */
#include "engine/render/plugin.hpp"

#include <memory>

#include "engine/asset/plugin.hpp"
#include "engine/input/plugin.hpp"
#include "engine/log/log.hpp"
#include "engine/render/image_loader.hpp"
#include "engine/render/renderer.hpp"
#include "engine/text/font_loader.hpp"

namespace engine::render {

namespace {

// The GPU renderer and its cursors into the image store's events (a resource).
struct GpuRenderer {
    std::shared_ptr<window::SdlWindow> context;  // declared first: released after the renderer
    std::shared_ptr<Renderer> renderer;
    std::uint64_t image_events = 0;
};

void draw_frame(World& world) {
    prepare_render_frame(world);
    auto& gpu = *world.get_resource_mut_unmarked<GpuRenderer>();
    // GPU copies follow the image store: removed images are freed, edited pictures re-uploaded.
    if (auto* events = world.get_resource<Messages<AssetEvent<Image>>>()) {
        const auto* images = world.get_resource<Assets<Image>>();
        MessageReader<AssetEvent<Image>> reader(events, &gpu.image_events);
        // The cursor lives in the GpuRenderer resource, so an event read in one frame is not
        // handled again in the next.
        for (const auto& e : reader.read()) {
            // A removed image is forgotten whether or not the store still has it. An edited render
            // target is kept, because forgetting it would throw away the picture drawn into it.
            const Image* image = images ? images->get(e.id) : nullptr;
            if (e.kind == AssetEvent<Image>::Kind::Removed || (image && !image->render_target))
                gpu.renderer->forget_image(e.id);
        }
    }
    auto& frame = *world.get_resource_mut_unmarked<RenderFrame>();
    gpu.renderer->render(frame.prepared, WorldAssetSource(world), world.resource<text::TextEngine>().atlas());
    gpu.renderer->present(frame.input.window_physical_size);
    // The frame's copies hold asset handles: drop them so assets go with their last real user.
    frame.input.cameras.clear();
    frame.input.drawables.clear();
    // Cleared only after render, which takes its own copy of the frame to compare with the next
    // one.
    frame.prepared.clear();
}

}  // namespace

std::optional<gl::ObjectCounts> gpu_object_counts(const World& world) {
    const auto* gpu = world.get_resource<GpuRenderer>();
    // Without the GPU plugin there is no renderer to ask, which differs from a renderer that holds
    // zero objects.
    if (!gpu) return std::nullopt;
    return gpu->renderer->objects();
}

void RenderDataPlugin::build(App& app) const {
    app.init_asset<Image>()
        .init_asset<Mesh>()
        .init_asset<ColorMaterial>()
        .init_asset<TextureAtlasLayout>()
        .init_asset<text::Font>()
        .init_resource<ClearColor>()
        .init_resource<text::TextEngine>()
        .init_resource<RenderFrame>()
        .init_resource<ExtraRenderPasses>()
        .add_plugins(GizmoGroupPlugin<DefaultGizmos>{})
        .add_systems(First, clear_gizmos)
        .add_systems(PostUpdate, system(propagate_transforms).in_set(sets::TransformPropagation),
                     system(propagate_visibility).in_set(sets::VisibilityPropagation));
    register_asset<Image>(app, {"png"}, load_png);
    register_asset<text::Font>(app, {"ttf", "otf"}, text::load_font);
}

void RenderPlugin::build(App& app) const {
    const auto* window = app.world().get_resource<window::PrimarySdlWindow>();
    // The fatal call does not return, so the window is non-null below.
    if (!window) log::fatal("RenderPlugin needs WindowPlugin");
    // The Renderer constructor makes GL calls at once, so the window's context must already be
    // current here.
    app.insert_resource(GpuRenderer{window->window, std::make_shared<Renderer>()});
    app.insert_resource(window::FrameDrawHook{draw_frame});
}

void DefaultPlugins::build(App& app) const {
    // RenderPlugin looks up the window while it is being built, so it has to come after
    // WindowPlugin.
    app.add_plugins(window::WindowPlugin{primary_window}, input::InputPlugin{}, RenderDataPlugin{}, RenderPlugin{});
}

void HeadlessPlugins::build(App& app) const {
    app.add_plugins(window::HeadlessWindowPlugin{primary_window}, input::InputPlugin{}, RenderDataPlugin{});
}

}  // namespace engine::render
