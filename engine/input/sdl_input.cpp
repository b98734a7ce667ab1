/*
 * Translates SDL events into InputCollector calls. Window events enter through feed_window_event,
 * which handles the two cases that need window knowledge, scaled mouse motion and focus loss, and
 * passes the rest to feed_sdl_event. There, scancodes and button numbers are mapped to the
 * engine's enums before the collector gets them. The bool result tells the caller whether the
 * event was input; nothing is applied to the frame's state here.
 */
#include "engine/input/sdl_input.hpp"

namespace engine::input {

// Works from the scancode, the key's physical position, so the keyboard layout has no influence.
// The contiguous runs are mapped by offset: SDL_SCANCODE_3 is 2 past SDL_SCANCODE_1, which gives
// Digit1 + 2 = Digit3. This holds only while KeyCode lists letters, digits 1 to 9, F1 to F12 and
// Numpad1 to Numpad9 in the same order as SDL; reordering the enum would silently remap keys.
KeyCode key_from_scancode(SDL_Scancode s) {
    if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) return KeyCode(int(KeyCode::KeyA) + (s - SDL_SCANCODE_A));
    if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9) return KeyCode(int(KeyCode::Digit1) + (s - SDL_SCANCODE_1));
    if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F12) return KeyCode(int(KeyCode::F1) + (s - SDL_SCANCODE_F1));
    if (s >= SDL_SCANCODE_KP_1 && s <= SDL_SCANCODE_KP_9) return KeyCode(int(KeyCode::Numpad1) + (s - SDL_SCANCODE_KP_1));
    switch (s) {
        // Zero needs its own case because SDL places it after 9, while KeyCode places Digit0
        // before Digit1.
        case SDL_SCANCODE_0: return KeyCode::Digit0;
        case SDL_SCANCODE_RETURN: return KeyCode::Enter;
        case SDL_SCANCODE_ESCAPE: return KeyCode::Escape;
        case SDL_SCANCODE_BACKSPACE: return KeyCode::Backspace;
        case SDL_SCANCODE_TAB: return KeyCode::Tab;
        case SDL_SCANCODE_SPACE: return KeyCode::Space;
        case SDL_SCANCODE_MINUS: return KeyCode::Minus;
        case SDL_SCANCODE_EQUALS: return KeyCode::Equal;
        case SDL_SCANCODE_LEFTBRACKET: return KeyCode::BracketLeft;
        case SDL_SCANCODE_RIGHTBRACKET: return KeyCode::BracketRight;
        case SDL_SCANCODE_BACKSLASH: return KeyCode::Backslash;
        case SDL_SCANCODE_SEMICOLON: return KeyCode::Semicolon;
        case SDL_SCANCODE_APOSTROPHE: return KeyCode::Quote;
        case SDL_SCANCODE_GRAVE: return KeyCode::Backquote;
        case SDL_SCANCODE_COMMA: return KeyCode::Comma;
        case SDL_SCANCODE_PERIOD: return KeyCode::Period;
        case SDL_SCANCODE_SLASH: return KeyCode::Slash;
        case SDL_SCANCODE_CAPSLOCK: return KeyCode::CapsLock;
        case SDL_SCANCODE_PRINTSCREEN: return KeyCode::PrintScreen;
        case SDL_SCANCODE_SCROLLLOCK: return KeyCode::ScrollLock;
        case SDL_SCANCODE_PAUSE: return KeyCode::Pause;
        case SDL_SCANCODE_INSERT: return KeyCode::Insert;
        case SDL_SCANCODE_HOME: return KeyCode::Home;
        case SDL_SCANCODE_PAGEUP: return KeyCode::PageUp;
        case SDL_SCANCODE_DELETE: return KeyCode::Delete;
        case SDL_SCANCODE_END: return KeyCode::End;
        case SDL_SCANCODE_PAGEDOWN: return KeyCode::PageDown;
        case SDL_SCANCODE_RIGHT: return KeyCode::ArrowRight;
        case SDL_SCANCODE_LEFT: return KeyCode::ArrowLeft;
        case SDL_SCANCODE_DOWN: return KeyCode::ArrowDown;
        case SDL_SCANCODE_UP: return KeyCode::ArrowUp;
        case SDL_SCANCODE_NUMLOCKCLEAR: return KeyCode::NumLock;
        case SDL_SCANCODE_KP_DIVIDE: return KeyCode::NumpadDivide;
        case SDL_SCANCODE_KP_MULTIPLY: return KeyCode::NumpadMultiply;
        case SDL_SCANCODE_KP_MINUS: return KeyCode::NumpadSubtract;
        case SDL_SCANCODE_KP_PLUS: return KeyCode::NumpadAdd;
        case SDL_SCANCODE_KP_ENTER: return KeyCode::NumpadEnter;
        case SDL_SCANCODE_KP_0: return KeyCode::Numpad0;
        case SDL_SCANCODE_KP_PERIOD: return KeyCode::NumpadDecimal;
        case SDL_SCANCODE_NONUSBACKSLASH: return KeyCode::IntlBackslash;
        case SDL_SCANCODE_APPLICATION: return KeyCode::ContextMenu;
        case SDL_SCANCODE_LCTRL: return KeyCode::ControlLeft;
        case SDL_SCANCODE_LSHIFT: return KeyCode::ShiftLeft;
        case SDL_SCANCODE_LALT: return KeyCode::AltLeft;
        case SDL_SCANCODE_LGUI: return KeyCode::SuperLeft;
        case SDL_SCANCODE_RCTRL: return KeyCode::ControlRight;
        case SDL_SCANCODE_RSHIFT: return KeyCode::ShiftRight;
        case SDL_SCANCODE_RALT: return KeyCode::AltRight;
        case SDL_SCANCODE_RGUI: return KeyCode::SuperRight;
        // Keys without an entry, such as F13, share this one code and cannot be told apart
        // afterwards.
        default: return KeyCode::Unidentified;
    }
}

namespace {

// The two side buttons X1 and X2 become Back and Forward; further buttons all collapse into Other.
MouseButton button_from_sdl(Uint8 b) {
    switch (b) {
        case SDL_BUTTON_LEFT: return MouseButton::Left;
        case SDL_BUTTON_RIGHT: return MouseButton::Right;
        case SDL_BUTTON_MIDDLE: return MouseButton::Middle;
        case SDL_BUTTON_X1: return MouseButton::Back;
        case SDL_BUTTON_X2: return MouseButton::Forward;
        default: return MouseButton::Other;
    }
}

}  // namespace

// True means the event kind belongs to input, not that it had an effect: a key repeat returns true
// although the collector drops it.
bool feed_sdl_event(InputCollector& input, const SDL_Event& e) {
    switch (e.type) {
        case SDL_KEYDOWN: input.key_down(key_from_scancode(e.key.keysym.scancode), e.key.repeat != 0); return true;
        case SDL_KEYUP: input.key_up(key_from_scancode(e.key.keysym.scancode)); return true;
        case SDL_TEXTINPUT: input.text_input(e.text.text); return true;
        case SDL_MOUSEBUTTONDOWN: input.mouse_button(button_from_sdl(e.button.button), ButtonState::Pressed); return true;
        case SDL_MOUSEBUTTONUP: input.mouse_button(button_from_sdl(e.button.button), ButtonState::Released); return true;
        case SDL_MOUSEWHEEL: {
            // With flipped (natural) scrolling SDL reports the amounts negated, so the sign is
            // turned back: a flipped preciseY of -1.5 is fed as 1.5. The precise fields keep
            // fractions of a line.
            const float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            input.wheel(MouseScrollUnit::Line, e.wheel.preciseX * flip, e.wheel.preciseY * flip);
            return true;
        }
        // Coordinates go in unscaled. Motion that comes through feed_window_event is handled there
        // and does not reach this case.
        case SDL_MOUSEMOTION: input.cursor_moved({float(e.motion.x), float(e.motion.y)}); return true;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_LEAVE) {
                input.cursor_left();
                return true;
            }
            // Other window events, such as resizing, are left to the caller.
            return false;
        default: return false;
    }
}

// Must test for motion before delegating, or the position would be stored unscaled. With a scale
// factor of 1.5, window position (100, 50) becomes (150, 75) physical pixels.
bool feed_window_event(InputCollector& input, const SDL_Event& e, float scale_factor) {
    if (e.type == SDL_MOUSEMOTION) {  // window coordinates -> physical pixels
        input.cursor_moved(glm::vec2(float(e.motion.x), float(e.motion.y)) * scale_factor);
        return true;
    }
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        input.focus_lost();
        // Returns false although the collector was told, because the focus loss is also a window
        // event that the caller still has to handle.
        return false;
    }
    return feed_sdl_event(input, e);
}

// The window supplies its scale factor with each event, and the result of feed_window_event goes
// back to it as the callback's answer.
window::SdlWindow::Events poll_window(window::SdlWindow& window, InputCollector& input) {
    return window.poll([&input](const SDL_Event& e, float factor) { return feed_window_event(input, e, factor); });
}

}  // namespace engine::input
