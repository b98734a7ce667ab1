// The SDL window with its OpenGL 3.3 core context, and the pump of its events.
#pragma once

#include <SDL.h>

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "engine/window/window.hpp"

namespace engine::window {

class SdlWindow {
public:
    // Opens the window described by `settings` (title, size, mode, resizable, maximise, vsync).
    static std::variant<SdlWindow, std::string> open(const Window& settings);

    SdlWindow(SdlWindow&& other) noexcept;
    SdlWindow& operator=(SdlWindow&& other) noexcept;
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;
    ~SdlWindow();

    SDL_Window* get() const { return window_; }
    // The size in pixels of the GL drawable, and the factor from window coordinates to it.
    glm::uvec2 physical_size() const;
    float scale_factor() const;
    std::string gl_version() const;
    // The refresh rate of the display showing the window in Hz; 0 where unknown.
    int refresh_rate() const;
    void swap() const;

    // Whether `desired` asks for a change of mode, resizable flag or title, or a maximise.
    bool needs_apply(const Window& desired) const;
    // Applies changed mode, resizable flag, title and maximise request (which it clears).
    void apply(Window& desired);

    struct Events {
        std::vector<glm::uvec2> resized;  // physical sizes, in order
        bool close_requested = false;
        bool focus_changed = false;
        bool focused = true;
    };
    // Receives every event of the queue first, with the window's scale factor; true when it
    // took the event as input. A focus loss is seen by both the feed and the window.
    using InputFeed = std::function<bool(const SDL_Event& event, float scale_factor)>;
    // Drains SDL's queue: input goes to `input`, window events come back.
    Events poll(const InputFeed& input);

private:
    SdlWindow(SDL_Window* window, SDL_GLContext context, const Window& applied)
        : window_(window), context_(context), applied_(applied) {}
    void close();

    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    Window applied_;
};

}  // namespace engine::window
