#pragma once
// Drawing of the laid-out UI: backgrounds, per-side borders following rounded corners, images and text,
// in draw order, as one more pass of the UI camera after its own world items.

#include <cstddef>

#include "engine/render/frame.hpp"
#include "engine/text/text.hpp"

namespace engine {
class World;
}

namespace engine::ui {

// Appends the UI geometry of the world's last layout to `frame` (already prepared from `input`) as a pass
// on the target of `input.cameras[ui_camera]`, drawn right after that camera and before any later one.
// Nothing is drawn when that camera is not drawn this frame.
void append_ui_pass(const World& world, const render::FrameInput& input, std::size_t ui_camera,
                    const render::RenderAssetSource& assets, text::TextEngine& texts, render::PreparedFrame& frame);

}  // namespace engine::ui
