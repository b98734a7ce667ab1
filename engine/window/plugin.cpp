/*
 * Ties an app's world to its primary window and drives the frames. For a real window the plugin
 * opens it, mirrors its state into an entity and installs the frame loop. Each frame then passes
 * the entity's wishes to SDL, turns SDL events into component changes and messages, updates the
 * app, draws and swaps. The headless variant sets up only the entity and the message handling, and
 * the simulate helpers stand in for the events.
 */
#include "engine/window/plugin.hpp"

#include <memory>
#include <optional>
#include <thread>

#include "engine/ecs/query.hpp"
#include "engine/log/log.hpp"
#include "engine/window/frame_pacer.hpp"
#include "engine/window/sdl_window.hpp"

namespace engine::window {

namespace {

void add_window_messages(App& app) {
    app.add_message<WindowResized>().add_message<WindowCloseRequested>().add_systems(Update, exit_on_window_close);
}

// The message carries logical pixels, so it is computed after the new values are stored: 1600 x
// 1200 at factor 2 is announced as 800 x 600, unless an override replaces the factor.
void set_physical_size(World& world, Entity e, glm::uvec2 size, float scale_factor) {
    Window* w = world.get_mut<Window>(e);
    if (!w) return;
    w->resolution.physical_width = size.x;
    w->resolution.physical_height = size.y;
    w->resolution.scale_factor = scale_factor;
    world.write_message(WindowResized{w->resolution.width(), w->resolution.height()});
}

AppExit run_sdl_frames(App& app) {
    // With vertical sync asked for, frames are also paced by the clock, for drivers whose swap
    // does not wait for the display; where it does wait, the pacer adds nothing.
    std::optional<FramePacer> pacer;
    // Decided once, before the first frame, so a later change of present_mode does not alter the
    // pacing. At 60 Hz the interval is 15 ms: a frame that ends 4 ms into it waits the other 11
    // ms.
    if (const auto* sdl = app.world().get_resource<PrimarySdlWindow>()) {
        const Window* window = app.world().get<Window>(sdl->entity);
        if (window && window->present_mode == PresentMode::AutoVsync)
            pacer = FramePacer::for_refresh_rate(sdl->window->refresh_rate());
    }
    while (true) {
        if (auto exit = step_frame(app)) return *exit;
        if (pacer) std::this_thread::sleep_for(pacer->wait_after(FramePacer::Clock::now()));
    }
}

}  // namespace

// PrimarySdlWindow must already be in the world.
std::optional<AppExit> step_frame(App& app, bool swap) {
    {
        World& world = app.world();
        auto& sdl = *world.get_resource_mut_unmarked<PrimarySdlWindow>();
        if (!world.alive(sdl.entity)) return AppExit::success();  // the primary window was despawned
        if (sdl.window->needs_apply(*world.get<Window>(sdl.entity))) sdl.window->apply(*world.get_mut<Window>(sdl.entity));
        const auto* hook = world.get_resource<SdlInputHook>();
        auto events = sdl.window->poll([&](const SDL_Event& e, float factor) { return hook && hook->feed(world, e, factor); });
        for (glm::uvec2 size : events.resized) set_physical_size(world, sdl.entity, size, sdl.window->scale_factor());
        if (events.focus_changed) world.get_mut<Window>(sdl.entity)->focused = events.focused;
        // Written before the update, ahead of the systems that read it.
        if (events.close_requested) world.write_message(WindowCloseRequested{});
        app.update();
        if (const auto* hook = world.get_resource<FrameDrawHook>()) hook->draw(world);
        if (swap) sdl.window->swap();
        // Asked last, so the frame that requests the exit is still drawn.
        return app.exit_requested();
    }
}

void exit_on_window_close(MessageReader<WindowCloseRequested> closes, MessageWriter<AppExit> exit) {
    if (closes.is_empty()) return;
    closes.clear();
    exit.write(AppExit::success());
}

void WindowPlugin::build(App& app) const {
    auto opened = SdlWindow::open(primary_window);
    if (auto* error = std::get_if<std::string>(&opened)) log::fatal(*error);
    auto window = std::make_shared<SdlWindow>(std::move(std::get<SdlWindow>(opened)));
    Window state = primary_window;
    // open() has already acted on the request; left set, it would make needs_apply() true and
    // maximise the window again on the first frame.
    state.maximize_request = false;
    const glm::uvec2 size = window->physical_size();
    state.resolution.physical_width = size.x;
    state.resolution.physical_height = size.y;
    state.resolution.scale_factor = window->scale_factor();
    Entity e = app.world().spawn(std::move(state), PrimaryWindow{});
    app.insert_resource(PrimarySdlWindow{window, e});
    add_window_messages(app);
    app.set_runner(run_sdl_frames);
}

void HeadlessWindowPlugin::build(App& app) const {
    Window state = primary_window;
    state.maximize_request = false;
    app.world().spawn(std::move(state), PrimaryWindow{});
    add_window_messages(app);
}

void simulate_resize(World& world, glm::uvec2 physical_size) {
    Query<Entity, With<Window>, With<PrimaryWindow>> windows(world, {});
    if (auto single = windows.single()) {
        Entity e = std::get<0>(*single);
        // Passing the window's own factor back in changes the size alone.
        set_physical_size(world, e, physical_size, world.get<Window>(e)->resolution.scale_factor);
    }
}

void simulate_close_request(World& world) { world.write_message(WindowCloseRequested{}); }

}  // namespace engine::window
