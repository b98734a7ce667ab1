#pragma once
// Keyboard input for the UI: focus, key events, default buttons, window mode, exit.

#include "client/assets/mod.hpp"
#include "client/ui/interaction.hpp"
#include "client/ui/mod.hpp"
#include "engine/app/app.hpp"
#include "engine/input/input.hpp"
#include "engine/window/window.hpp"

namespace client::ecs::input {

using Keys = engine::input::ButtonInput<engine::input::KeyCode>;

// Tab and Shift+Tab move the focus, Ctrl+Q quits, other keys reach the focused element.
void handle_keyinput(engine::Commands commands, engine::Res<Keys> keys,
                     engine::MessageReader<engine::input::KeyboardInput> messages,
                     engine::OptRes<ui::FocusElement> focus, engine::Res<ui::Theme> theme,
                     engine::Res<assets::AudioAssets> audio,
                     engine::Query<engine::Entity, engine::Mut<ui::BorderColor>, const ui::FocusOrder> focusable,
                     engine::MessageWriter<engine::AppExit> exit, engine::Query<engine::With<ui::Secret>> secrets);
// Alt+Enter switches between a resizable window and exclusive full screen.
void handle_windowmode(engine::Res<Keys> keys, engine::Query<engine::Mut<engine::window::Window>> windows);
// Enter without modifiers, while the focus is not on a button, reaches every default button.
void handle_default_buttons(engine::Commands commands, engine::Res<Keys> keys, engine::OptRes<ui::FocusElement> focus,
                            engine::Query<engine::Entity, engine::With<ui::Button>> buttons,
                            engine::Query<engine::Entity, engine::With<ui::ActivateOnEnter>> defaults);

// Moves the focus to `target` (when it can hold it): click sound, FocusElement, focus border.
void change_focus(engine::Entity target, engine::Commands& commands, const assets::AudioAssets& audio,
                  const ui::Theme& theme,
                  engine::Query<engine::Entity, engine::Mut<ui::BorderColor>, const ui::FocusOrder>& focusable);

struct InputPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::input
