/*
 * Connects the UI to the app: registers its resources, the picking and layout systems, and a
 * callback that adds the UI pass to a frame. That callback first chooses a camera by its index and
 * passes the index on with the frame's input.
 */
#include "engine/ui/plugin.hpp"

#include "engine/app/app.hpp"
#include "engine/render/systems.hpp"
#include "engine/ui/draw.hpp"
#include "engine/ui/ui.hpp"

namespace engine::ui {

namespace {

// The UI camera's place in the frame's extracted cameras: the one marked IsDefaultUiCamera, else the
// highest-ordered active window camera without HDR. Cameras are extracted in this query's order.
std::optional<std::size_t> ui_camera_index(World& world) {
    std::optional<std::size_t> marked, fallback;
    int best = 0;
    std::size_t i = 0;
    for (auto [e, camera, global, projection, layers] :
         Query<Entity, const render::Camera, const render::GlobalTransform, Opt<const render::OrthographicProjection>,
               Opt<const render::RenderLayers>>(world, {})) {
        (void)global, (void)projection, (void)layers;
        // The mark wins even on an inactive camera; if several are marked, the last one counts.
        if (world.has<IsDefaultUiCamera>(e)) marked = i;
        const bool window_target = std::holds_alternative<render::WindowTarget>(camera.target);
        // The strict comparison keeps the earlier camera when orders are equal.
        if (camera.is_active && window_target && !camera.hdr && (!fallback || camera.order > best)) {
            fallback = i;
            best = camera.order;
        }
        // Unsuitable cameras are counted too, or the index would no longer match the extracted
        // list.
        ++i;
    }
    return marked ? marked : fallback;
}

void draw_ui(World& world, render::RenderFrame& frame) {
    const auto camera = ui_camera_index(world);
    // Without a suitable camera no UI pass is added.
    if (!camera) return;
    append_ui_pass(world, frame.input, *camera, render::WorldAssetSource(world),
                   world.init_resource<text::TextEngine>(), frame.prepared);
}

}  // namespace

void UiPlugin::build(App& app) const {
    app.init_resource<UiScale>()
        .init_resource<UiTree>()
        .add_systems(PreUpdate, system(ui_picking).in_set(sets::Picking))
        .add_systems(PostUpdate, system(update_ui_layout).in_set(sets::Layout));
    app.world().init_resource<render::ExtraRenderPasses>().passes.push_back(draw_ui);
}

}  // namespace engine::ui
