/*
 * Collects input events between frames and replays them once per frame into the button, scroll and
 * cursor state. The event methods only append to a pending frame or set a flag; apply takes that
 * frame, updates the states it is given and returns the events with change flags. Text arrives
 * separately from key presses and is joined to them by position in the pending list.
 */
#include "engine/input/input.hpp"

#include <array>
#include <utility>

namespace engine::input {

std::string_view to_string(KeyCode key) {
    static constexpr std::array names{
        "Unidentified",
        "KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI", "KeyJ", "KeyK", "KeyL", "KeyM",
        "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR", "KeyS", "KeyT", "KeyU", "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ",
        "Digit0", "Digit1", "Digit2", "Digit3", "Digit4", "Digit5", "Digit6", "Digit7", "Digit8", "Digit9",
        "Enter", "Escape", "Backspace", "Tab", "Space", "Minus", "Equal", "BracketLeft", "BracketRight", "Backslash",
        "Semicolon", "Quote", "Backquote", "Comma", "Period", "Slash", "CapsLock",
        "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
        "PrintScreen", "ScrollLock", "Pause", "Insert", "Home", "PageUp", "Delete", "End", "PageDown",
        "ArrowRight", "ArrowLeft", "ArrowDown", "ArrowUp",
        "NumLock", "NumpadDivide", "NumpadMultiply", "NumpadSubtract", "NumpadAdd", "NumpadEnter",
        "Numpad1", "Numpad2", "Numpad3", "Numpad4", "Numpad5", "Numpad6", "Numpad7", "Numpad8", "Numpad9", "Numpad0",
        "NumpadDecimal", "IntlBackslash", "ContextMenu",
        "ControlLeft", "ShiftLeft", "AltLeft", "SuperLeft", "ControlRight", "ShiftRight", "AltRight", "SuperRight",
    };
    // Catches a missing or extra name but not a swapped pair, so the table must follow the order
    // of KeyCode.
    static_assert(names.size() == std::size_t(KeyCode::SuperRight) + 1);
    auto i = std::size_t(key);
    return i < names.size() ? names[i] : "Unidentified";
}

void InputCollector::key_down(KeyCode key, bool repeat) {
    if (repeat) return;
    // The index the event is about to get; a pointer would break when the vector grows.
    presses_without_text_.push_back(pending_.keys.size());
    pending_.keys.push_back({key, ButtonState::Pressed, std::nullopt});
}

void InputCollector::key_up(KeyCode key) { pending_.keys.push_back({key, ButtonState::Released, std::nullopt}); }

// Gives the text to the latest press still without one. After pressing A then B, a first text goes
// to B and a second to A; text with no waiting press is dropped.
void InputCollector::text_input(std::string_view text) {
    if (presses_without_text_.empty() || text.empty()) return;
    pending_.keys[presses_without_text_.back()].text = std::string(text);
    presses_without_text_.pop_back();
}

void InputCollector::mouse_button(MouseButton button, ButtonState state) { pending_.buttons.push_back({button, state}); }

void InputCollector::wheel(MouseScrollUnit unit, float x, float y) { pending_.wheels.push_back({unit, x, y}); }

void InputCollector::cursor_moved(glm::vec2 position) { cursor_ = std::optional<glm::vec2>(position); }

// An engaged outer optional holding an empty one means the cursor left; an empty cursor_ means no
// news.
void InputCollector::cursor_left() { cursor_ = std::optional<glm::vec2>(); }

void InputCollector::focus_lost() { focus_lost_ = true; }

InputCollector::Frame InputCollector::apply(ButtonInput<KeyCode>& keys, ButtonInput<MouseButton>& buttons,
                                            AccumulatedMouseScroll& scroll, std::optional<glm::vec2>& cursor) {
    Frame frame = std::move(pending_);
    pending_ = {};
    // These indices refer to the list just moved away.
    presses_without_text_.clear();
    keys.clear();
    buttons.clear();
    for (const auto& k : frame.keys) {
        if (k.state == ButtonState::Pressed) keys.press(k.key_code);
        else keys.release(k.key_code);
    }
    // Runs after the key events, so keys pressed in this same frame are released too, and before
    // keyboard_changed is worked out, which therefore sees those releases.
    if (std::exchange(focus_lost_, false)) {
        keys.release_all();
        buttons.release_all();
    }
    frame.keyboard_changed = !keys.get_just_pressed().empty() || !keys.get_just_released().empty();
    for (const auto& b : frame.buttons) {
        if (b.state == ButtonState::Pressed) buttons.press(b.button);
        else buttons.release(b.button);
    }
    scroll.delta = {0.0f, 0.0f};
    // Movements add up, 1 and 2 giving 3, while the last event decides the unit.
    for (const auto& w : frame.wheels) {
        scroll.unit = w.unit;
        scroll.delta += glm::vec2(w.x, w.y);
    }
    if (cursor_) {
        frame.cursor_changed = *cursor_ != cursor;
        cursor = *cursor_;
        cursor_.reset();
    }
    return frame;
}

}  // namespace engine::input
