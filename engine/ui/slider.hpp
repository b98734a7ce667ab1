#pragma once
// The slider widget: a row whose width stands for 0..1, with a track, a fill that grows with the
// value, a knob and an invisible rest; dragging it reports new values.
//
//   app.add_plugins(ui::SliderPlugin{});
//   auto s = ui::spawn_slider(parent, SliderLook{track, fill, layers}, 0.25F, 0.05F, Val::vw(20), MusicSlider{});
//   s.observe(music_volume_changed);   // On<SliderValueChange>: the caller applies the value

#include <cstdint>
#include <tuple>
#include <utility>

#include "engine/app/app.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/render/color.hpp"
#include "engine/render/components.hpp"
#include "engine/ui/ui.hpp"

namespace engine::ui {

// What a press on the track does: start a drag as on the knob, or jump to the point.
enum class TrackClick : std::uint8_t { Drag, Snap };
// The slider's root: a range 0..1 along its width.
struct Slider {
    TrackClick track_click = TrackClick::Drag;
};
struct SliderValue {
    float value = 0.0F;
    bool operator==(const SliderValue&) const = default;
};
struct SliderStep {
    float value = 0.01F;
};
struct SliderPrecision {
    int decimals = 3;
};
// Marks a slider's knob.
struct SliderThumb {};
// A slider's new value; not final while a drag goes on, final at its end or on a key step.
struct SliderValueChange {
    Entity source;
    float value = 0.0F;
    bool is_final = false;
};
// The fill and the rest of a slider.
struct SliderParts {
    Entity fill;
    Entity rest;
};
// The drag in progress on a slider: its value at the press and the pointer's movement since.
struct SliderDrag {
    float start_value = 0.0F;
    float moved_px = 0.0F;
};

// The colours of a slider's parts (the knob has the fill's) and the layers it is drawn on.
struct SliderLook {
    render::LinearRgba track;
    render::LinearRgba fill;
    render::RenderLayers layers;
};

// The value `moved_px` physical pixels from `start` on a slider whose knob travels `travel_px`:
// clamped to 0..1 and rounded to `decimals`.
float dragged_value(float start, float moved_px, float travel_px, int decimals);

// Writes each new value into the slider's value (the widget's own updater).
void slider_update_value(On<SliderValueChange> ev, Query<Mut<SliderValue>> sliders);
// Pointer observers of the slider root that turn a drag into value changes.
void slider_drag_start(On<Pointer<DragStart>> ev, Commands commands, Query<const SliderValue, With<Slider>> sliders);
void slider_drag(On<Pointer<Drag>> ev, Commands commands, World& world);
void slider_drag_end(On<Pointer<DragEnd>> ev, Commands commands, Query<const SliderValue, With<SliderDrag>> sliders);

// Spawns the slider under `parent` with its value, step, width and the caller's marker; returns
// the root, on which the caller observes SliderValueChange.
template <class Marker>
EntityCommands spawn_slider(ChildBuilder& parent, const SliderLook& look, float value, float step, Val width,
                            Marker marker);

// Redraws sliders whose value changed: the fill grows with the value and the rest with 1 - value.
void update_slider_visuals(Query<const SliderValue, const SliderParts, Changed<SliderValue>> sliders,
                           Query<Mut<Node>> nodes);

// The sliders' redraw (Update).
struct SliderPlugin {
    void build(App& app) const;
};

// ---- implementation

namespace detail {
struct SliderNodes {
    Entity track, fill, knob, rest;
};
SliderNodes spawn_slider_parts(Commands& commands, const SliderLook& look, float value);
std::tuple<Node, Slider, SliderValue, SliderStep, SliderPrecision, SliderParts, Name, render::RenderLayers>
slider_root(const SliderNodes& parts, const SliderLook& look, float value, float step, Val width);
void attach_slider_observers(EntityCommands& root, const SliderNodes& parts);
}  // namespace detail

template <class Marker>
EntityCommands spawn_slider(ChildBuilder& parent, const SliderLook& look, float value, float step, Val width,
                            Marker marker) {
    auto parts = detail::spawn_slider_parts(parent.commands(), look, value);
    auto root = parent.spawn(detail::slider_root(parts, look, value, step, width), std::move(marker));
    detail::attach_slider_observers(root, parts);
    return root;
}

}  // namespace engine::ui
