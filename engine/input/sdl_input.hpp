// Translation of SDL input events into the engine's input collector.
#pragma once

#include <SDL.h>

#include "engine/input/input.hpp"

namespace engine::input {

KeyCode key_from_scancode(SDL_Scancode scancode);
// Feeds keyboard, text, mouse and wheel events; returns false for events that are not input.
bool feed_sdl_event(InputCollector& input, const SDL_Event& event);

}  // namespace engine::input
