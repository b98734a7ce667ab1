/*
 * Turns key presses into focus moves, key events, window mode changes and exit. handle_keyinput
 * deals with Tab and Ctrl+Q itself and triggers a KeyEvent on the focused element for the other
 * keys; handle_default_buttons sends plain Enter to the default buttons as well. The FocusElement
 * resource is the shared state: it holds the focused entity and the border colour to give back
 * when the focus leaves.
 */
#include "client/ecs/input.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/log/log.hpp"

namespace client::ecs::input {

using engine::Commands;
using engine::Entity;
using engine::Mut;
using engine::Query;
using engine::Res;
using engine::input::ButtonState;
using engine::input::KeyCode;

namespace {

constexpr engine::log::Logger lg{"client::ecs::input"};

using Focusable = Query<Entity, Mut<ui::BorderColor>, const ui::FocusOrder>;

bool alt_held(const Keys& k) { return k.any_pressed({KeyCode::AltLeft, KeyCode::AltRight}); }
bool shift_held(const Keys& k) { return k.any_pressed({KeyCode::ShiftLeft, KeyCode::ShiftRight}); }
bool ctrl_held(const Keys& k) { return k.any_pressed({KeyCode::ControlLeft, KeyCode::ControlRight}); }

std::string key_list(const std::vector<KeyCode>& keys) {
    std::vector<std::string_view> names;
    names.reserve(keys.size());
    for (KeyCode k : keys) names.push_back(engine::input::to_string(k));
    return fmt::format("{}", fmt::join(names, ", "));
}

std::string debug_form(const Keys& k) {
    return fmt::format("ButtonInput {{ pressed: [{}], just_pressed: [{}], just_released: [{}] }}",
                       key_list(k.get_pressed()), key_list(k.get_just_pressed()), key_list(k.get_just_released()));
}

// Next (or previous) element of the focus list after the current one; wraps, and starts at the
// first (or last) when nothing is focused or the focused element is not in the list.
std::optional<Entity> focus_target(const std::vector<Entity>& list, std::optional<Entity> current, bool forward) {
    // With the list a, b, c, going forward from c gives a, and going back from a gives c. An empty
    // list gives no target.
    if (list.empty()) return std::nullopt;
    auto it = current ? std::find(list.begin(), list.end(), *current) : list.end();
    if (forward) {
        if (it == list.end() || it + 1 == list.end()) return list.front();
        return *(it + 1);
    }
    if (it == list.end() || it == list.begin()) return list.back();
    return *(it - 1);
}

}  // namespace

// Does not touch the element that had the focus: the caller must restore its border first. With a
// single focusable element, old and new are the same, and the other order would save the focus
// colour as the element's own.
void change_focus(Entity target, Commands& commands, const assets::AudioAssets& audio, const ui::Theme& theme,
                  Focusable& focusable) {
    auto row = focusable.get(target);
    if (!row) return;
    auto& [e, border, order] = *row;
    ui::play_click(commands, audio);
    // The colour is saved before set_border overwrites it; the top side stands for the whole
    // border.
    commands.insert_resource(ui::FocusElement{e, border->top});
    ui::set_border(border, ui::color(theme.focus_color));
}

void handle_keyinput(Commands commands, Res<Keys> keys, engine::MessageReader<engine::input::KeyboardInput> messages,
                     engine::OptRes<ui::FocusElement> focus, Res<ui::Theme> theme, Res<assets::AudioAssets> audio,
                     Focusable focusable, engine::MessageWriter<engine::AppExit> exit,
                     Query<engine::With<ui::Secret>> secrets) {
    // The messages only supply the text of a key; which keys are sent on is decided by
    // get_just_pressed below. If a key occurs twice in one batch, its last text wins.
    std::map<KeyCode, std::string> texts;
    for (const auto& m : messages.read()) {
        if (m.state == ButtonState::Released || !m.text) continue;
        texts[m.key_code] = *m.text;
    }
    const bool alt = alt_held(*keys), shift = shift_held(*keys), ctrl = ctrl_held(*keys);

    std::vector<std::pair<std::uint8_t, Entity>> ordered;
    for (auto [e, border, order] : focusable) ordered.emplace_back(order.value, e);
    // Stable, so elements with equal focus order keep the order of the query.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Entity> list;
    list.reserve(ordered.size());
    for (const auto& [order, e] : ordered) list.push_back(e);

    // Keys typed into a secret field stay out of the log.
    if (focus && secrets.contains(focus->entity))
        lg.debug("Key input (hidden while a secret field has the focus)");
    else
        lg.debug("Key input {}", debug_form(*keys));

    const bool tab = keys->just_pressed(KeyCode::Tab);
    std::optional<Entity> current = focus ? std::optional(focus->entity) : std::nullopt;
    // Tab with Alt or Ctrl is not a focus move and goes on to the focused element like any other
    // key.
    if (tab && !alt && !ctrl) {
        auto target = focus_target(list, current, !shift);
        if (!target) return;
        if (focus) {
            // The old element may no longer be focusable, in which case there is no border to
            // restore.
            if (auto old = focusable.get(focus->entity)) ui::set_border(std::get<1>(*old), focus->border_color);
        }
        change_focus(*target, commands, *audio, *theme, focusable);
        // Returning here keeps the Tab from reaching either the old or the new element as a
        // KeyEvent.
        return;
    }
    // Tested before the focus check, so that quitting works with nothing focused.
    if (keys->just_pressed(KeyCode::KeyQ) && ctrl && !shift && !alt) {
        exit.write(engine::AppExit::success());
        return;
    }
    if (!focus) {
        lg.debug("No focus element");
        return;
    }
    for (KeyCode key : keys->get_just_pressed()) {
        // Keys without text, such as Backspace on some platforms or the arrows, are still sent,
        // with an empty optional.
        auto text = texts.find(key);
        commands.trigger(focus->entity, ui::KeyEvent{focus->entity, key,
                                                     text == texts.end() ? std::nullopt : std::optional(text->second),
                                                     alt, shift, ctrl});
    }
}

void handle_windowmode(Res<Keys> keys, Query<Mut<engine::window::Window>> windows) {
    // Shift and Ctrl must be up, so Ctrl+Alt+Enter does nothing here.
    if (!keys->just_pressed(KeyCode::Enter) || !alt_held(*keys) || shift_held(*keys) || ctrl_held(*keys)) return;
    auto row = windows.single();
    if (!row) return;
    auto& [window] = *row;
    auto& w = window.get_mut();
    if (w.mode == engine::window::WindowMode::Fullscreen) {
        w.mode = engine::window::WindowMode::Windowed;
        w.resizable = true;
    } else {
        w.mode = engine::window::WindowMode::Fullscreen;
        w.resizable = false;
    }
}

void handle_default_buttons(Commands commands, Res<Keys> keys, engine::OptRes<ui::FocusElement> focus,
                            Query<Entity, engine::With<ui::Button>> buttons,
                            Query<Entity, engine::With<ui::ActivateOnEnter>> defaults) {
    if (!keys->just_pressed(KeyCode::Enter) || alt_held(*keys) || shift_held(*keys) || ctrl_held(*keys)) return;
    // A focused button already gets this Enter from handle_keyinput; going on would activate a
    // default button besides it. Enter in a text field reaches both the field and the default
    // buttons.
    if (focus && buttons.contains(focus->entity)) return;
    for (auto [e] : defaults) commands.trigger(e, ui::KeyEvent{e, KeyCode::Enter, std::nullopt, false, false, false});
}

void InputPlugin::build(engine::App& app) const {
    using engine::resource_changed;
    using engine::resource_exists;
    using engine::system;
    // handle_keyinput takes AudioAssets as a required resource, so it must wait until that exists.
    // The two handlers with resource_changed are skipped while the key state stands still;
    // handle_windowmode runs every update and tests the keys itself.
    app.add_systems(engine::Update, handle_windowmode,
                    system(handle_default_buttons).run_if(resource_changed<Keys>),
                    system(handle_keyinput).run_if(resource_exists<assets::AudioAssets> && resource_changed<Keys>));
}

}  // namespace client::ecs::input
