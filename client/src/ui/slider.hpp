#pragma once
// The slider widget: a row whose width stands for 0..1, with a track, a fill that grows with the
// value, a knob and an invisible rest; dragging it reports new values.

#include <limits>

#include "client/ui/mod.hpp"
#include "engine/ecs/ecs.hpp"

#include "engine/app/app.hpp"

namespace client::ui::slider {

// The drag in progress on a slider: its value at the press and the pointer's movement since.
struct SliderDrag {
    float start_value = 0.0F;
    float moved_px = 0.0F;
};

// The value `moved_px` physical pixels from `start` on a slider whose knob travels `travel_px`:
// clamped to 0..1 and rounded to `decimals`.
float dragged_value(float start, float moved_px, float travel_px, int decimals);

// Writes each new value into the slider's value (the widget's own updater).
void slider_update_value(engine::On<SliderValueChange> ev, engine::Query<engine::Mut<SliderValue>> sliders);
// Pointer observers of the slider root that turn a drag into value changes.
void slider_drag_start(engine::On<Pointer<DragStart>> ev, engine::Commands commands,
                       engine::Query<const SliderValue, engine::With<Slider>> sliders);
void slider_drag(engine::On<Pointer<Drag>> ev, engine::Commands commands, engine::World& world);
void slider_drag_end(engine::On<Pointer<DragEnd>> ev, engine::Commands commands,
                     engine::Query<const SliderValue, engine::With<SliderDrag>> sliders);

// Spawns the slider under `parent` with its value, step, width and the caller's marker; returns
// the root, on which the caller observes SliderValueChange.
template <class Marker>
engine::EntityCommands spawn_slider(engine::ChildBuilder& parent, const Theme& theme, float value, float step,
                                    engine::ui::Val width, Marker marker);

// Redraws sliders whose value changed: the fill grows with the value and the rest with 1 - value.
void update_slider_visuals(engine::Query<const SliderValue, const SliderParts, engine::Changed<SliderValue>> sliders,
                           engine::Query<engine::Mut<engine::ui::Node>> nodes);

struct SliderPlugin {
    void build(engine::App& app) const;
};

// ---- implementation

namespace detail {
struct SliderNodes {
    engine::Entity track, fill, knob, rest;
};
SliderNodes spawn_slider_parts(engine::Commands& commands, const Theme& theme, float value);
std::tuple<engine::ui::Node, Slider, SliderValue, SliderStep, SliderPrecision, SliderParts, engine::Name,
           engine::render::RenderLayers>
slider_root(const SliderNodes& parts, float value, float step, engine::ui::Val width);
void attach_slider_observers(engine::EntityCommands& root, const SliderNodes& parts);
}  // namespace detail

template <class Marker>
engine::EntityCommands spawn_slider(engine::ChildBuilder& parent, const Theme& theme, float value, float step,
                                    engine::ui::Val width, Marker marker) {
    auto parts = detail::spawn_slider_parts(parent.commands(), theme, value);
    auto root = parent.spawn(detail::slider_root(parts, value, step, width), std::move(marker));
    detail::attach_slider_observers(root, parts);
    return root;
}

}  // namespace client::ui::slider
