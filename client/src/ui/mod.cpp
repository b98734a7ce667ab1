/*
 * Formats a key event as one line of text, showing absent text as None and present text as
 * Some("a"), without escaping it.
 */
#include "client/ui/mod.hpp"

#include <fmt/format.h>

namespace client::ui {

std::string debug_string(const KeyEvent& event) {
    return fmt::format("KeyEvent {{ entity: {}, key: {}, text: {}, alt: {}, shift: {}, ctrl: {} }}", event.entity,
                       engine::input::to_string(event.key),
                       event.text ? fmt::format("Some(\"{}\")", *event.text) : std::string("None"), event.alt,
                       event.shift, event.ctrl);
}

}  // namespace client::ui
