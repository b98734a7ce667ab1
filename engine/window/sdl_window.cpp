/*
 * Owns one SDL window and its GL context, and translates between them and the plain Window data.
 * Opening starts SDL video, creates both and remembers the settings as applied; later,
 * needs_apply() and apply() compare a wished state with that record and send SDL the differences.
 * Polling drains the event queue, offers each event to the input feed first and gathers the rest
 * into a summary for the caller. Ownership moves with the object, and close() releases everything
 * once.
 */
#include "engine/window/sdl_window.hpp"

#include <epoxy/gl.h>

#include <utility>

namespace engine::window {

namespace {

void set_mode(SDL_Window* window, WindowMode mode) {
    switch (mode) {
        case WindowMode::Windowed: SDL_SetWindowFullscreen(window, 0); break;
        case WindowMode::BorderlessFullscreen: SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP); break;
        case WindowMode::Fullscreen: {
            // Exclusive, on the monitor now showing the window, in its current video mode.
            SDL_DisplayMode current;
            // The display index is negative on failure; then, or when the mode cannot be read, the
            // window goes fullscreen with the display mode SDL already holds for it.
            int display = SDL_GetWindowDisplayIndex(window);
            if (display >= 0 && SDL_GetCurrentDisplayMode(display, &current) == 0)
                SDL_SetWindowDisplayMode(window, &current);
            SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN);
            break;
        }
    }
}

}  // namespace

std::variant<SdlWindow, std::string> SdlWindow::open(const Window& settings) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::string("Cannot start SDL video: ") + SDL_GetError();
    // Without a display SDL falls back to its "offscreen" driver, whose window nobody sees: the
    // program would run invisibly. That driver (or "dummy") only where SDL_VIDEODRIVER asks for it.
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    // An exact match with the variable lets the driver through: "offscreen" asked for and
    // "offscreen" running is accepted, while the same driver with the variable unset is refused.
    if ((driver == "offscreen" || driver == "dummy") && (asked == nullptr || driver != asked)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return "Cannot open a window: no display found (DISPLAY and WAYLAND_DISPLAY are unset or unusable, and no other "
               "video driver could start)";
    }
    // SDL reads these attributes when it creates the window and the context, so they must be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (settings.resizable) flags |= SDL_WINDOW_RESIZABLE;
    // Physical pixels are asked for; on systems that scale windows the drawable is what counts.
    SDL_Window* window = SDL_CreateWindow(settings.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          int(settings.resolution.physical_width),
                                          int(settings.resolution.physical_height), flags);
    if (!window) {
        std::string error = std::string("Cannot open the window: ") + SDL_GetError();
        // Each failure path undoes the steps done so far, newest first. The error text is copied
        // beforehand, because the cleanup calls may change what SDL_GetError() returns.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return error;
    }
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        std::string error = std::string("Cannot create an OpenGL 3.3 core context: ") + SDL_GetError();
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return error;
    }
    if (settings.present_mode == PresentMode::AutoVsync) {
        // -1 asks for adaptive sync, where a late frame is swapped at once instead of waiting for
        // the next refresh. Drivers without it report an error and get plain vertical sync.
        if (SDL_GL_SetSwapInterval(-1) != 0) SDL_GL_SetSwapInterval(1);
    } else {
        SDL_GL_SetSwapInterval(0);
    }
    SDL_StartTextInput();
    Window applied = settings;
    if (settings.mode != WindowMode::Windowed) set_mode(window, settings.mode);
    if (settings.maximize_request) SDL_MaximizeWindow(window);
    // The record must not hold a pending request, since this one has just been carried out.
    applied.maximize_request = false;
    return SdlWindow(window, context, applied);
}

// The source is left with null handles, so its destructor releases nothing and SDL video stays
// started for the new owner.
SdlWindow::SdlWindow(SdlWindow&& o) noexcept
    : window_(std::exchange(o.window_, nullptr)), context_(std::exchange(o.context_, nullptr)), applied_(o.applied_) {}

SdlWindow& SdlWindow::operator=(SdlWindow&& o) noexcept {
    // Without this check, assigning an object to itself would destroy the very window it is meant
    // to keep.
    if (this != &o) {
        close();
        window_ = std::exchange(o.window_, nullptr);
        context_ = std::exchange(o.context_, nullptr);
        applied_ = o.applied_;
    }
    return *this;
}

SdlWindow::~SdlWindow() { close(); }

// The null check makes a second call, or a call on a moved-from object, do nothing. The context
// goes before its window, and the video subsystem last, balancing the one start made in open().
void SdlWindow::close() {
    if (!window_) return;
    SDL_GL_DeleteContext(context_);
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    window_ = nullptr;
    context_ = nullptr;
}

glm::uvec2 SdlWindow::physical_size() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    // Negative values become 0 before the cast, which would otherwise turn -1 into 4294967295.
    return {std::uint32_t(w < 0 ? 0 : w), std::uint32_t(h < 0 ? 0 : h)};
}

float SdlWindow::scale_factor() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    const glm::uvec2 p = physical_size();
    // A drawable 1600 pixels wide in a window 800 units wide gives 2. A zero width on either side
    // gives 1, which avoids a division by zero and a factor of 0.
    return w > 0 && p.x > 0 ? float(p.x) / float(w) : 1.0f;
}

std::string SdlWindow::gl_version() const {
    const auto* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    return v ? v : "";
}

void SdlWindow::swap() const { SDL_GL_SwapWindow(window_); }

int SdlWindow::refresh_rate() const {
    SDL_DisplayMode mode;
    // A failed query gives 0, which FramePacer::for_refresh_rate() takes as 60 Hz.
    return SDL_GetWindowDisplayMode(window_, &mode) == 0 ? mode.refresh_rate : 0;
}

// Resolution and present mode are not compared, so editing them on the component does not reach
// the SDL window.
bool SdlWindow::needs_apply(const Window& desired) const {
    return desired.maximize_request || desired.mode != applied_.mode || desired.resizable != applied_.resizable ||
           desired.title != applied_.title;
}

void SdlWindow::apply(Window& desired) {
    if (desired.mode != applied_.mode) set_mode(window_, desired.mode);
    if (desired.resizable != applied_.resizable) SDL_SetWindowResizable(window_, desired.resizable ? SDL_TRUE : SDL_FALSE);
    if (desired.title != applied_.title) SDL_SetWindowTitle(window_, desired.title.c_str());
    if (desired.maximize_request) SDL_MaximizeWindow(window_);
    desired.maximize_request = false;
    // Stored after the request is cleared, so the next needs_apply() with the same state is false.
    applied_ = desired;
}

SdlWindow::Events SdlWindow::poll(const InputFeed& input) {
    Events events;
    SDL_Event e;
    // Read once, so all events of one drain reach the feed with the same factor.
    const float factor = scale_factor();
    while (SDL_PollEvent(&e)) {
        // An event the feed takes is skipped below, so the feed must return false for a focus loss
        // if the window is to record it too.
        if (input && input(e, factor)) continue;
        if (e.type == SDL_QUIT) events.close_requested = true;
        if (e.type != SDL_WINDOWEVENT) continue;
        switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE: events.close_requested = true; break;
            // Asks for the drawable size instead of using the event's numbers, which are in window
            // coordinates and can differ from pixels on scaled displays.
            case SDL_WINDOWEVENT_SIZE_CHANGED: events.resized.push_back(physical_size()); break;
            case SDL_WINDOWEVENT_MINIMIZED: events.resized.push_back({0, 0}); break;
            case SDL_WINDOWEVENT_RESTORED:  // back from 0 x 0 without a size change of its own
            case SDL_WINDOWEVENT_MAXIMIZED: events.resized.push_back(physical_size()); break;
            // A later focus event overwrites an earlier one, so a loss followed by a gain in one
            // drain ends as focused.
            case SDL_WINDOWEVENT_FOCUS_GAINED: events.focus_changed = true; events.focused = true; break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                events.focus_changed = true;
                events.focused = false;
                break;
            default: break;
        }
    }
    return events;
}

}  // namespace engine::window
