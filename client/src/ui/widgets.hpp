#pragma once
// The kit's widget spawners: text and image buttons, edit fields, the notification box, the back
// and settings buttons. Each fixes one widget's look; the screens add markers and behaviour.

#include <string>
#include <tuple>

#include "client/ui/mod.hpp"
#include "engine/ecs/ecs.hpp"

namespace client::ui {

using engine::ui::Node;

// Width in vw, aspect ratio (width over height) and maximum width in px of an image button.
struct ImageButtonSize {
    float width_vw = 0.0F;
    float aspect_ratio = 1.0F;
    float max_width_px = 0.0F;
};

std::tuple<Node, Button, BorderColor, BackgroundColor, HoverEffect, engine::Name, engine::render::RenderLayers>
text_button(const Theme& theme);

std::tuple<Node, BorderColor, BackgroundColor, ImageNode, engine::render::RenderLayers, HoverEffect, engine::Name>
image_button(const ImageButtonSize& size, const engine::Handle<engine::render::Image>& image);

std::tuple<Node, BorderColor, BackgroundColor, engine::Name> notification_box(const Theme& theme);

std::tuple<Node, BorderColor, BackgroundColor, HoverEffect, engine::Name, engine::render::RenderLayers> edit_field(
    const Theme& theme);

std::tuple<Node, Text, TextFont, TextColor, TextLayout, engine::render::RenderLayers> edit_field_text(
    const std::string& text, const engine::Handle<assets::FontAsset>& font, const Theme& theme);

// A button at the parent's top-left corner, 10 px in, with the caption; no action yet.
engine::EntityCommands back_button(engine::ChildBuilder& parent, const engine::Handle<assets::FontAsset>& font,
                                   const Theme& theme, const std::string& caption);

// The "*" button right of the back button that opens the settings and returns to `origin`.
void spawn_settings_button(engine::ChildBuilder& parent, const engine::Handle<assets::FontAsset>& font,
                           const Theme& theme, game_state::GameState origin);

}  // namespace client::ui
