// Keyboard and mouse state of a frame: held / just pressed / just released sets, key messages with
// the text they produced, wheel and cursor. Fed by SDL or by tests through InputCollector.
#pragma once

#include <glm/vec2.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::input {

// Physical keys, named after the US layout (left and right modifiers and keypad keys are distinct).
enum class KeyCode : std::uint16_t {
    Unidentified,
    KeyA, KeyB, KeyC, KeyD, KeyE, KeyF, KeyG, KeyH, KeyI, KeyJ, KeyK, KeyL, KeyM,
    KeyN, KeyO, KeyP, KeyQ, KeyR, KeyS, KeyT, KeyU, KeyV, KeyW, KeyX, KeyY, KeyZ,
    Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
    Enter, Escape, Backspace, Tab, Space, Minus, Equal, BracketLeft, BracketRight, Backslash,
    Semicolon, Quote, Backquote, Comma, Period, Slash, CapsLock,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    PrintScreen, ScrollLock, Pause, Insert, Home, PageUp, Delete, End, PageDown,
    ArrowRight, ArrowLeft, ArrowDown, ArrowUp,
    NumLock, NumpadDivide, NumpadMultiply, NumpadSubtract, NumpadAdd, NumpadEnter,
    Numpad1, Numpad2, Numpad3, Numpad4, Numpad5, Numpad6, Numpad7, Numpad8, Numpad9, Numpad0,
    NumpadDecimal, IntlBackslash, ContextMenu,
    ControlLeft, ShiftLeft, AltLeft, SuperLeft, ControlRight, ShiftRight, AltRight, SuperRight,
};
std::string_view to_string(KeyCode key);

enum class MouseButton : std::uint8_t { Left, Right, Middle, Back, Forward, Other };

// Held, just-pressed and just-released sets of buttons or keys (a resource).
template <class T>
class ButtonInput {
public:
    bool pressed(T b) const { return contains(pressed_, b); }
    bool just_pressed(T b) const { return contains(just_pressed_, b); }
    bool just_released(T b) const { return contains(just_released_, b); }
    bool any_pressed(std::initializer_list<T> bs) const {
        return std::any_of(bs.begin(), bs.end(), [&](T b) { return pressed(b); });
    }
    const std::vector<T>& get_pressed() const { return pressed_; }
    const std::vector<T>& get_just_pressed() const { return just_pressed_; }
    const std::vector<T>& get_just_released() const { return just_released_; }

    // A press of a held button is not a new press.
    void press(T b) {
        if (contains(pressed_, b)) return;
        pressed_.push_back(b);
        add(just_pressed_, b);
    }
    void release(T b) {
        auto it = std::find(pressed_.begin(), pressed_.end(), b);
        if (it == pressed_.end()) return;
        pressed_.erase(it);
        add(just_released_, b);
    }
    void release_all() {
        for (T b : std::vector<T>(pressed_)) release(b);
    }
    // Starts a new frame: the just-pressed and just-released sets empty, held buttons stay.
    void clear() {
        just_pressed_.clear();
        just_released_.clear();
    }

private:
    static bool contains(const std::vector<T>& v, T b) { return std::find(v.begin(), v.end(), b) != v.end(); }
    static void add(std::vector<T>& v, T b) {
        if (!contains(v, b)) v.push_back(b);
    }
    std::vector<T> pressed_, just_pressed_, just_released_;
};

enum class ButtonState : std::uint8_t { Pressed, Released };

// One key transition and the text this press produced under the current layout (a message).
struct KeyboardInput {
    KeyCode key_code = KeyCode::Unidentified;
    ButtonState state = ButtonState::Pressed;
    std::optional<std::string> text;
    bool operator==(const KeyboardInput&) const = default;
};

struct MouseButtonInput {
    MouseButton button = MouseButton::Left;
    ButtonState state = ButtonState::Pressed;
    bool operator==(const MouseButtonInput&) const = default;
};

enum class MouseScrollUnit : std::uint8_t { Line, Pixel };

// One wheel event (a message).
struct MouseWheel {
    MouseScrollUnit unit = MouseScrollUnit::Line;
    float x = 0, y = 0;
};

// The frame's wheel amount, summed over its events (a resource; the unit of the last event).
struct AccumulatedMouseScroll {
    MouseScrollUnit unit = MouseScrollUnit::Line;
    glm::vec2 delta{0.0f};
};

// One frame's raw input, in arrival order, from SDL or from a test.
class InputCollector {
public:
    // `repeat` presses (the OS key repeat) are dropped.
    void key_down(KeyCode key, bool repeat = false);
    void key_up(KeyCode key);
    // Pairs the text with the latest press of this batch that has none yet.
    void text_input(std::string_view text);
    void mouse_button(MouseButton button, ButtonState state);
    void wheel(MouseScrollUnit unit, float x, float y);
    // Physical pixels from the window's top-left; none while the cursor is outside.
    void cursor_moved(glm::vec2 physical_position);
    void cursor_left();
    // Keys held while the window loses the focus count as released (their releases go elsewhere).
    void focus_lost();

    // Applies the batch to the frame's state and returns its messages; the batch empties.
    struct Frame {
        std::vector<KeyboardInput> keys;
        std::vector<MouseButtonInput> buttons;
        std::vector<MouseWheel> wheels;
        bool keyboard_changed = false;  // a key went down or up
        bool cursor_changed = false;
    };
    Frame apply(ButtonInput<KeyCode>& keys, ButtonInput<MouseButton>& buttons, AccumulatedMouseScroll& scroll,
                std::optional<glm::vec2>& cursor_physical);

private:
    Frame pending_;
    std::vector<std::size_t> presses_without_text_;
    std::optional<std::optional<glm::vec2>> cursor_;
    bool focus_lost_ = false;
};

}  // namespace engine::input
