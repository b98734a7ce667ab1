#pragma once
// The kit's slider: the engine's slider widget in the theme's colours, on the UI layers.

#include "client/ui/mod.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/ui/slider.hpp"

namespace client::ui::slider {

// The track in the neutral colour, fill and knob in the text colour.
engine::ui::SliderLook slider_look(const Theme& theme);

// Spawns the slider under `parent` with its value, step, width and the caller's marker; returns
// the root, on which the caller observes SliderValueChange.
template <class Marker>
engine::EntityCommands spawn_slider(engine::ChildBuilder& parent, const Theme& theme, float value, float step,
                                    engine::ui::Val width, Marker marker) {
    return engine::ui::spawn_slider(parent, slider_look(theme), value, step, width, std::move(marker));
}

}  // namespace client::ui::slider
