#pragma once
// The UI kit's screen root and text label, from which every screen starts.

#include <string>
#include <tuple>

#include "engine/ecs/name.hpp"
#include "engine/render/camera.hpp"
#include "engine/ui/ui.hpp"

namespace client::ui {

// The render layer of the UI camera, which every UI node is on.
inline constexpr unsigned ui_layer = 2;

// What a label's text looks like; `label` copies it.
struct LabelStyle {
    engine::ui::TextFont font;
    engine::ui::TextColor color;
    engine::ui::TextLayout layout;
};

using UiLayoutBundle = std::tuple<engine::ui::Node, engine::ui::BackgroundColor, engine::Name,
                                  engine::render::RenderLayers>;
using LabelBundle = std::tuple<engine::ui::Text, engine::ui::TextFont, engine::ui::TextLayout,
                               engine::ui::TextColor, engine::ui::Label, engine::Name,
                               engine::render::RenderLayers>;

// A screen's root: the whole window, children centred on both axes, transparent.
UiLayoutBundle ui_layout(engine::ui::FlexDirection direction);

// A text in the given style.
LabelBundle label(std::string text, const LabelStyle& style);

}  // namespace client::ui
