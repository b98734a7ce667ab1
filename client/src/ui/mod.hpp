#pragma once
// The widget kit's shared types: focus, hover colour, back and settings actions,
// scaled text, the UI factor, the key event and the default-button marker; the screen root and
// the label.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "client/game_state.hpp"
#include "client/ui/node_parts.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/ecs/name.hpp"
#include "engine/input/input.hpp"
#include "engine/render/camera.hpp"
#include "engine/ui/style.hpp"

namespace client::ui {

using Theme = assets::theme::Theme;

// The layer of the UI camera; every kit widget is drawn on it.
inline constexpr unsigned ui_render_layer = 2;
inline engine::render::RenderLayers ui_layers() { return engine::render::RenderLayers::layer(ui_render_layer); }

// Place in the Tab order, smallest first; focusable only together with a border colour.
struct FocusOrder {
    std::uint8_t value = 0;
};

// The background colour an element takes when the pointer leaves it.
struct HoverEffect {
    Color color = transparent;
};

// The element holding the keyboard focus and its top border colour from before it got it.
struct FocusElement {
    engine::Entity entity;
    Color border_color;
};

// A back button's target: a GameState index, or `quit`.
struct BackAction {
    static constexpr std::uint8_t quit = 255;
    std::uint8_t target = 0;
};

// The state the settings screen returns to when opened from this button.
struct OpenSettings {
    game_state::GameState origin = game_state::GameState::PreAuthentication;
};

// The state the settings screen's back button returns to (a resource).
struct SettingsOrigin {
    game_state::GameState state = game_state::GameState::PreAuthentication;
};

// A world text's font size at UI factor 1.
struct ScaledText {
    float size = 0.0F;
};

// The UI scale factor (a resource).
struct UiFactor {
    float value = 1.0F;
};

// Marks an element whose typed keys never reach the log (a password field).
struct Secret {};

// Marks a screen's default button: Enter activates it while the focus is not on a button.
struct ActivateOnEnter {};

// A key press delivered to the element that holds the keyboard focus (or to a default button).
struct KeyEvent {
    engine::Entity entity;
    engine::input::KeyCode key = engine::input::KeyCode::Unidentified;
    // The text produced by the key press with the current keyboard layout, if any.
    // `key` is the physical key and independent of the layout.
    std::optional<std::string> text;
    bool alt = false;
    bool shift = false;
    bool ctrl = false;

    static constexpr std::string_view type_path = "client::ui::KeyEvent";
    static constexpr std::array<std::string_view, 6> field_names{"entity", "key", "text", "alt", "shift", "ctrl"};
    static constexpr std::string_view text_doc =
        "The text produced by the key press with the current keyboard layout, if any.\n"
        "`key` is the physical key and independent of the layout.";
    bool operator==(const KeyEvent&) const = default;
};

// The debug form: the six fields by name.
std::string debug_string(const KeyEvent& event);

// A label's font, colour and layout, cloned into every label spawned with it.
struct LabelStyle {
    TextFont font;
    TextColor color;
    TextLayout layout;
};

// The full-window root of a screen, its children centred on both axes, transparent.
inline auto ui_layout(engine::ui::FlexDirection direction) {
    engine::ui::Node node;
    node.width = engine::ui::Val::percent(100);
    node.height = engine::ui::Val::percent(100);
    node.flex_direction = direction;
    node.align_items = engine::ui::AlignItems::Center;
    node.justify_content = engine::ui::JustifyContent::Center;
    return std::tuple{node, BackgroundColor{transparent}, engine::Name{"UI layout"}, ui_layers()};
}

// A text on the UI layer, laid out as a node of its own (a Node given after it replaces this one).
inline auto label(std::string text, const LabelStyle& style) {
    return std::tuple{engine::ui::Node{}, Text{std::move(text)}, style.font, style.layout, style.color, Label{},
                      engine::Name{"Label"}, ui_layers()};
}

}  // namespace client::ui
