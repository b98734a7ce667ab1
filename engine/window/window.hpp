// The primary window as plain data (a component of the window entity), its messages, and the
// requests the platform layer applies (mode, resizable, maximise).
#pragma once

#include <glm/vec2.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace engine::window {

enum class WindowMode { Windowed, BorderlessFullscreen, Fullscreen };
enum class PresentMode { AutoVsync, AutoNoVsync };

// Physical size and the scale factor (an override replaces the system's factor).
struct WindowResolution {
    std::uint32_t physical_width = 1280;
    std::uint32_t physical_height = 720;
    float scale_factor = 1.0f;
    std::optional<float> scale_factor_override;

    float factor() const {
        float f = scale_factor_override.value_or(scale_factor);
        return f > 0.0f ? f : 1.0f;
    }
    float width() const { return float(physical_width) / factor(); }
    float height() const { return float(physical_height) / factor(); }
    glm::vec2 size() const { return {width(), height()}; }
    glm::uvec2 physical_size() const { return {physical_width, physical_height}; }
};

// The window's state and wishes; edit `mode`, `resizable` or set `maximize_request` to change it.
struct Window {
    std::string title = "App";
    WindowResolution resolution;
    WindowMode mode = WindowMode::Windowed;
    bool resizable = true;
    bool maximize_request = true;  // honoured once, at creation
    PresentMode present_mode = PresentMode::AutoVsync;
    bool focused = true;
    std::optional<glm::vec2> physical_cursor_position;  // none while the cursor is outside

    // Logical pixels from the top-left, y down.
    std::optional<glm::vec2> cursor_position() const {
        if (!physical_cursor_position) return std::nullopt;
        return *physical_cursor_position / resolution.factor();
    }
    glm::vec2 size() const { return resolution.size(); }
    glm::uvec2 physical_size() const { return resolution.physical_size(); }
};

// Marks the primary window's entity.
struct PrimaryWindow {};

// The window's logical size changed (0 x 0 when minimised).
struct WindowResized {
    float width = 0, height = 0;
};

// The user asked to close the window.
struct WindowCloseRequested {};

}  // namespace engine::window
