// Window plugins: the real SDL window (with the frame loop that pumps its events) and a simulated
// one for headless apps, plus helpers that inject window events in tests.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <glm/vec2.hpp>

#include "engine/app/app.hpp"
#include "engine/window/window.hpp"

union SDL_Event;

namespace engine::window {

// Opens the primary window (fatal stop when it cannot) and runs the app's frames on its events.
struct WindowPlugin {
    Window primary_window;
    void build(App& app) const;
};

// A window entity without a screen: size, scale factor, cursor and mode are plain data.
struct HeadlessWindowPlugin {
    Window primary_window;
    void build(App& app) const;
};

class SdlWindow;

// The SDL window (and GL context) behind the primary window entity (a resource); holders of GL
// objects keep a reference so the context outlives them.
struct PrimarySdlWindow {
    std::shared_ptr<SdlWindow> window;
    Entity entity;
};

// Takes the input events of the SDL frame loop's pump (the input plugin sets it); without it the
// loop drops them. Same contract as SdlWindow::InputFeed, with the world.
struct SdlInputHook {
    std::function<bool(World& world, const SDL_Event& event, float scale_factor)> feed;
};

// Called after each frame's update by the SDL frame loop, before the buffers swap (the renderer).
struct FrameDrawHook {
    std::function<void(World&)> draw;
};

// One frame of the SDL loop: window events, the app's update, drawing and (unless told not to)
// the buffer swap; returns the exit once one was requested. Screen tests call it directly.
std::optional<AppExit> step_frame(App& app, bool swap = true);

// Writes an exit with success when the window's close was requested.
void exit_on_window_close(MessageReader<WindowCloseRequested> closes, MessageWriter<AppExit> exit);

// Test helpers for the headless window: a resize to physical pixels (0 x 0 when minimised) with its
// message, and a close request.
void simulate_resize(World& world, glm::uvec2 physical_size);
void simulate_close_request(World& world);

}  // namespace engine::window
