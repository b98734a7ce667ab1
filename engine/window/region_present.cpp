// Rectangle presents through GLX_MESA_copy_sub_buffer. Kept apart: the X11 headers it needs
// define macros (None, Bool, Status...) that would clash with the rest of the window code.
#include <SDL_syswm.h>
#include <epoxy/gl.h>
#include <epoxy/glx.h>

#include <cstdint>
#include <cstring>

#include "engine/window/sdl_window.hpp"

namespace engine::window {

namespace {

// Software rasterisers, whose swap copies the whole window with the CPU on every frame.
bool software_renderer() {
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (!name) return false;
    for (const char* kind : {"llvmpipe", "softpipe", "swrast"})
        if (std::strstr(name, kind)) return true;
    return false;
}

}  // namespace

void detect_region_present(SdlWindow& window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window.window_, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    // A GLX context (not EGL), on a driver that offers the copy.
    if (!display || !glXGetCurrentContext() || !software_renderer()) return;
    if (!epoxy_has_glx_extension(display, DefaultScreen(display), "GLX_MESA_copy_sub_buffer")) return;
    window.region_display_ = display;
    window.region_window_ = info.info.x11.window;
}

bool SdlWindow::present_region(int x, int y, int width, int height) const {
    // Only inside the window as it is now (after a resize, swap first: that brings the driver's
    // idea of the window's size up to date).
    const glm::uvec2 size = physical_size();
    if (!region_display_ || width <= 0 || height <= 0 || x < 0 || y < 0 || std::int64_t(x) + width > size.x ||
        std::int64_t(y) + height > size.y)
        return false;
    glXCopySubBufferMESA(static_cast<Display*>(region_display_), static_cast<GLXDrawable>(region_window_), x, y, width,
                         height);
    return true;
}

}  // namespace engine::window
