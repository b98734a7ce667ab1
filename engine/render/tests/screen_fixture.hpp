// A real window under Xvfb with the renderer, for screen tests that read back their own pixels.
#pragma once

#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <array>
#include <memory>
#include <optional>

#include "engine/render/renderer.hpp"
#include "engine/render/tests/test_assets.hpp"
#include "engine/window/sdl_window.hpp"

namespace engine::render::testing {

struct Rgb : std::array<int, 3> {};

inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << c[0] << ", " << c[1] << ", " << c[2] << ")";
}

// The colour at (x, y) in window pixels from the top-left of the back buffer.
inline Rgb read_pixel(int x, int y, int window_height) {
    std::uint8_t rgba[4] = {};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(x, window_height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return Rgb{rgba[0], rgba[1], rgba[2]};
}

inline bool near(const Rgb& a, const Rgb& b, int tolerance = 6) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > tolerance) return false;
    return true;
}

struct ScreenTest : ::testing::Test {
    static constexpr std::uint32_t width = 320, height = 240;
    std::optional<window::SdlWindow> window;
    std::unique_ptr<Renderer> renderer;
    TestAssets assets;
    text::TextEngine texts;
    PreparedFrame prepared;

    void SetUp() override {
        window::Window settings;
        settings.title = "screen test";
        settings.resolution = {width, height};
        settings.resizable = false;
        settings.maximize_request = false;
        settings.present_mode = window::PresentMode::AutoNoVsync;
        auto opened = window::SdlWindow::open(settings);
        if (auto* error = std::get_if<std::string>(&opened)) FAIL() << *error;
        window.emplace(std::move(std::get<window::SdlWindow>(opened)));
        ASSERT_EQ(window->physical_size(), glm::uvec2(width, height));
        renderer = std::make_unique<Renderer>();
    }
    void TearDown() override {
        renderer.reset();
        window.reset();
    }

    FrameInput frame(LinearRgba clear = LinearRgba::black()) const {
        FrameInput f;
        f.window_physical_size = {width, height};
        f.clear_color = clear;
        return f;
    }
    static CameraView camera(int order, RenderLayers layers = {}) {
        CameraView v;
        v.camera.order = order;
        v.layers = layers;
        return v;
    }

    // Draws a frame and presents it to the window's back buffer (read before the swap); returns
    // the rectangle of the back buffer it changed.
    PixelRect draw(const FrameInput& input) {
        prepare_frame(input, assets, texts, prepared);
        renderer->render(prepared, assets, texts.atlas());
        const PixelRect changed = renderer->present(window->physical_size());
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return changed;
    }
    Rgb pixel(int x, int y) const { return read_pixel(x, y, int(height)); }
};

// The pixel at (x, y) is within 6 of (r, g, b) in each channel.
#define EXPECT_PIXEL(x, y, r, g, b) \
    EXPECT_TRUE(near(pixel(x, y), Rgb{r, g, b})) << "at (" << (x) << ", " << (y) << ") got " << pixel(x, y)

}  // namespace engine::render::testing
