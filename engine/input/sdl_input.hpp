// Translation of SDL input events into the engine's input collector.
#pragma once

#include <SDL.h>

#include "engine/input/input.hpp"
#include "engine/window/sdl_window.hpp"

namespace engine::input {

KeyCode key_from_scancode(SDL_Scancode scancode);
// Feeds keyboard, text, mouse and wheel events; returns false for events that are not input.
bool feed_sdl_event(InputCollector& input, const SDL_Event& event);
// The same for events of a window's queue: mouse motion in window coordinates becomes physical
// pixels (times `scale_factor`), and a focus loss releases held keys (the window sees it too).
bool feed_window_event(InputCollector& input, const SDL_Event& event, float scale_factor);
// Drains the window's queue, its input into `input`.
window::SdlWindow::Events poll_window(window::SdlWindow& window, InputCollector& input);

}  // namespace engine::input
