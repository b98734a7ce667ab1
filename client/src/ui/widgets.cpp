/*
 * Builds the kit's widgets in two ways. The box functions return component tuples for the caller
 * to spawn, while back_button and spawn_settings_button spawn a button, hang the hover and press
 * observers on it and add a caption child. Both ways finish their node through centred, and the
 * two corner buttons share one base node and caption style.
 */
#include "client/ui/widgets.hpp"

#include "client/ui/interaction.hpp"

namespace client::ui {

using engine::ui::AlignItems;
using engine::ui::BorderRadius;
using engine::ui::JustifyContent;
using engine::ui::UiRect;
using engine::ui::Val;

namespace {

// Takes the node by value and returns the changed copy, so a caller sets its own fields first and
// passes the node through here last. Alignment set earlier is overwritten.
Node centred(Node n) {
    n.align_items = AlignItems::Center;
    n.justify_content = JustifyContent::Center;
    return n;
}

// The look of the back and settings buttons: borders left and right, rounded, at the top.
Node corner_button(Val left, Val width) {
    Node n;
    // Absolute placement takes the button out of the parent's layout: left and top alone place it,
    // and siblings do not move.
    n.position_type = engine::ui::PositionType::Absolute;
    n.left = left;
    n.top = Val::px(10);
    n.width = width;
    // A minimum and not a fixed height, so a caption taller than 5 vh can stretch the button.
    n.min_height = Val::vh(5);
    n.border = UiRect::horizontal(Val::px(1));
    n.border_radius = BorderRadius::all(Val::px(15));
    return centred(n);
}

// One style for both corner buttons, so the back caption and the "*" keep the same size and
// colour.
LabelStyle caption_style(const engine::Handle<assets::FontAsset>& font, const Theme& theme) {
    return {text_font(font, 20.0F), TextColor{color(theme.text_color)}, centered()};
}

}  // namespace

// The width follows the window, while the height is only a lower bound that longer content can
// push up. The border has left and right edges alone, which the rounded corners bend into
// brackets.
std::tuple<Node, Button, BorderColor, BackgroundColor, HoverEffect, engine::Name, engine::render::RenderLayers>
text_button(const Theme& theme) {
    Node n;
    n.width = Val::vw(25);
    n.min_height = Val::vh(5);
    n.margin = UiRect::all(Val::px(5));
    n.border = UiRect::horizontal(Val::px(1));
    n.border_radius = BorderRadius::all(Val::px(15));
    return {centred(n), Button{}, BorderColor::all(color(theme.button_border_color)), BackgroundColor{transparent},
            HoverEffect{transparent}, engine::Name{"Text button"}, ui_layers()};
}

// The height comes from the width through the aspect ratio. With 10 vw, ratio 2 and a maximum of
// 150 px, a window 1920 px wide asks for 192 px, is capped at 150 and gets a height of 75. A
// maximum left at its default of 0 leaves no width, so callers have to set it.
std::tuple<Node, BorderColor, BackgroundColor, ImageNode, engine::render::RenderLayers, HoverEffect, engine::Name>
image_button(const ImageButtonSize& size, const engine::Handle<engine::render::Image>& image) {
    Node n;
    n.width = Val::vw(size.width_vw);
    n.aspect_ratio = size.aspect_ratio;
    n.max_width = Val::px(size.max_width_px);
    n.border = UiRect::all(Val::px(1));
    n.border_radius = BorderRadius::all(Val::px(15));
    // The border is transparent but still takes its 1 px, so colouring it later does not shift the
    // image.
    return {centred(n), BorderColor::all(transparent), BackgroundColor{transparent}, ImageNode{image},
            ui_layers(), HoverEffect{transparent}, engine::Name{"Image button"}};
}

// Fills the parent's width and grows with its message from 40 px up. It carries no Button and no
// HoverEffect, as it is there to be read.
std::tuple<Node, BorderColor, BackgroundColor, engine::Name> notification_box(const Theme& theme) {
    Node n;
    n.width = Val::percent(100);
    n.min_height = Val::px(40);
    n.padding = UiRect::px(12, 12, 8, 8);
    n.border = UiRect::horizontal(Val::px(1));
    n.border_radius = BorderRadius::all(Val::px(15));
    return {centred(n), BorderColor::all(color(theme.error_color)),
            BackgroundColor{color(theme.text_box_background_color)}, engine::Name{"Notification"}};
}

// Same width, minimum height and margin as text_button, so fields and buttons line up in one
// column; only the bottom border is drawn, as a writing line.
std::tuple<Node, BorderColor, BackgroundColor, HoverEffect, engine::Name, engine::render::RenderLayers> edit_field(
    const Theme& theme) {
    Node n;
    n.width = Val::vw(25);
    n.min_height = Val::vh(5);
    n.margin = UiRect::all(Val::px(5));
    n.border = UiRect::bottom_only(Val::px(1));
    n.border_radius = BorderRadius::all(Val::px(15));
    return {centred(n), BorderColor::all(color(theme.button_border_color)), BackgroundColor{transparent},
            HoverEffect{transparent}, engine::Name{"Edit field"}, ui_layers()};
}

// Brings its own Node and render layers, so the text can be spawned as an entity separate from the
// edit_field box.
std::tuple<Node, Text, TextFont, TextColor, TextLayout, engine::render::RenderLayers> edit_field_text(
    const std::string& text, const engine::Handle<assets::FontAsset>& font, const Theme& theme) {
    return {Node{}, Text{text}, text_font(font, 20.0F), TextColor{color(theme.text_color)}, centered(), ui_layers()};
}

engine::EntityCommands back_button(engine::ChildBuilder& parent, const engine::Handle<assets::FontAsset>& font,
                                   const Theme& theme, const std::string& caption) {
    // The focus order is 255 here and 254 on the settings button; the two values have to stay
    // apart to keep the buttons in a fixed order.
    auto button = parent.spawn(corner_button(Val::px(10), Val::vw(10)), Button{},
                               BorderColor::all(color(theme.button_border_color)), BackgroundColor{transparent},
                               HoverEffect{transparent}, FocusOrder{255}, engine::Name{"Back button"}, ui_layers());
    add_hover_observers(button).observe(button_released).observe(button_pressed);
    const auto style = caption_style(font, theme);
    button.with_children([&](engine::ChildBuilder& b) { b.spawn(label(caption, style)); });
    // Handed back so that the caller can attach the click action.
    return button;
}

void spawn_settings_button(engine::ChildBuilder& parent, const engine::Handle<assets::FontAsset>& font,
                           const Theme& theme, game_state::GameState origin) {
    // The width is in vh like the minimum height, which keeps the button nearly square at any
    // window shape.
    Node n = corner_button(Val::vw(10), Val::vh(5.5F));
    // Added to the left offset this starts the button at 10 vw + 20 px. The back button's set
    // width ends at 10 px + 10 vw, so the gap stays 10 px at any window width.
    n.margin.left = Val::px(20);
    // The state to return to is stored on the entity in OpenSettings, because the observers below
    // are attached without any argument.
    auto button = parent.spawn(n, Button{}, BorderColor::all(color(theme.button_border_color)),
                               BackgroundColor{transparent}, HoverEffect{transparent}, FocusOrder{254},
                               OpenSettings{origin}, engine::Name{"Settings button"}, ui_layers());
    add_hover_observers(button)
        .observe(button_released)
        .observe(button_pressed)
        .observe(settings_clicked)
        .observe(settings_applied);
    const auto style = caption_style(font, theme);
    button.with_children([&](engine::ChildBuilder& b) { b.spawn(label("*", style)); });
}

}  // namespace client::ui
