/*
 * Implements a slider whose knob is moved by dragging. A drag keeps its starting value and total
 * movement in SliderDrag on the root, and each movement triggers a SliderValueChange. An observer
 * of that event stores the value, and a system then turns changed values into the flex growth of
 * the parts on either side of the knob. The detail functions build the nodes and are used in
 * order: the parts, the root that refers to them, then the children and observers.
 */
#include "engine/ui/slider.hpp"

#include <algorithm>
#include <cmath>

namespace engine::ui {

// A root 200 wide with a 24 wide knob has 176 of travel, so moving 44 from 0.5 gives 0.75. Without
// positive travel the start value stays, though it is still clamped and rounded.
float dragged_value(float start, float moved_px, float travel_px, int decimals) {
    float v = travel_px > 0.0F ? start + moved_px / travel_px : start;
    v = std::clamp(v, 0.0F, 1.0F);
    const float scale = std::pow(10.0F, static_cast<float>(decimals));
    return std::round(v * scale) / scale;
}

void slider_update_value(On<SliderValueChange> ev, Query<Mut<SliderValue>> sliders) {
    if (auto row = sliders.get(ev.target())) std::get<0>(*row).set_if_neq(SliderValue{ev->value});
}

void slider_drag_start(On<Pointer<DragStart>> ev, Commands commands, Query<const SliderValue, With<Slider>> sliders) {
    if (auto row = sliders.get(ev.target())) commands.entity(ev.target()).insert(SliderDrag{std::get<0>(*row).value, 0.0F});
}

void slider_drag(On<Pointer<Drag>> ev, Commands commands, World& world) {
    const Entity root = ev.target();
    auto* drag = world.get_mut<SliderDrag>(root);
    const auto* parts = world.get<SliderParts>(root);
    if (!drag || !parts) return;
    // The total is not limited at the ends: a pointer dragged past one must come back the same
    // distance before the value changes. Computing from the start value and this total also keeps
    // rounding from adding up over many movements.
    drag->moved_px += ev->event.delta.x;
    // The knob travels the root's width less its own.
    float travel = 0.0F;
    if (const auto* node = world.get<ComputedNode>(root)) travel = node->rect.width;
    for (Entity child : world.children(root))
        if (world.has<SliderThumb>(child))
            if (const auto* knob = world.get<ComputedNode>(child)) travel -= knob->rect.width;
    const auto* precision = world.get<SliderPrecision>(root);
    // Three decimals apply when the root has no SliderPrecision.
    const float value = dragged_value(drag->start_value, drag->moved_px, travel, precision ? precision->decimals : 3);
    // The last field is false during the drag and true in the closing event from slider_drag_end.
    commands.trigger(root, SliderValueChange{root, value, false});
}

// The SliderDrag filter makes an end without a recorded drag do nothing. The closing event repeats
// the stored value instead of computing a new one.
void slider_drag_end(On<Pointer<DragEnd>> ev, Commands commands, Query<const SliderValue, With<SliderDrag>> sliders) {
    const Entity root = ev.target();
    auto row = sliders.get(root);
    if (!row) return;
    commands.entity(root).remove<SliderDrag>();
    commands.trigger(root, SliderValueChange{root, std::get<0>(*row).value, true});
}

void update_slider_visuals(Query<const SliderValue, const SliderParts, Changed<SliderValue>> sliders,
                           Query<Mut<Node>> nodes) {
    for (auto [value, parts] : sliders) {
        // Clamping keeps both growth factors from going negative and their sum at 1, so they
        // divide all the room beside the knob. At 0.25 in a 200 wide root, the 176 left by the
        // knob becomes 44 before it and 132 after it.
        const float v = std::clamp(value.value, 0.0F, 1.0F);
        auto grow = [&](Entity e, float g) {
            auto row = nodes.get(e);
            if (!row) return;
            auto& [node] = *row;
            // Mutable access is taken only when the number differs.
            if (node->flex_grow != g) node.get_mut().flex_grow = g;
        };
        grow(parts.fill, v);
        grow(parts.rest, 1.0F - v);
    }
}

namespace detail {

// Expects a value from 0 to 1, as it goes into the growth factors without clamping.
SliderNodes spawn_slider_parts(Commands& commands, const SliderLook& look, float value) {
    Node track;
    // Being absolute, the track takes no room from the other three parts in the row.
    track.position_type = PositionType::Absolute;
    track.left = Val::px(0);
    track.right = Val::px(0);
    // Offset 8 plus height 8 centres the track in the root's height of 24.
    track.top = Val::px(8);
    track.height = Val::px(8);
    track.border_radius = BorderRadius::all(Val::px(4));

    Node fill;
    fill.height = Val::px(8);
    fill.min_width = Val::px(0);
    // With a zero basis and zero minimum, the width comes from the growth factor alone.
    fill.flex_basis = Val::px(0);
    fill.flex_grow = value;
    fill.border_radius = BorderRadius::all(Val::px(4));

    Node knob;
    knob.width = Val::px(24);
    knob.height = Val::px(24);
    knob.border_radius = BorderRadius::max();
    // The knob keeps its full width even in a narrow root.
    knob.flex_shrink = 0.0F;

    Node rest;
    rest.height = Val::px(8);
    rest.min_width = Val::px(0);
    rest.flex_basis = Val::px(0);
    rest.flex_grow = 1.0F - value;
    rest.flex_shrink = 1.0F;
    rest.border_radius = BorderRadius::all(Val::px(4));

    SliderNodes n;
    n.track = commands.spawn(track, BackgroundColor{look.track}, look.layers).id();
    n.fill = commands.spawn(fill, BackgroundColor{look.fill}, look.layers).id();
    n.knob = commands.spawn(knob, BackgroundColor{look.fill}, SliderThumb{}, look.layers).id();
    // This part has no background, so it only takes up room and the track remains visible there.
    n.rest = commands.spawn(rest, look.layers).id();
    return n;
}

std::tuple<Node, Slider, SliderValue, SliderStep, SliderPrecision, SliderParts, Name, render::RenderLayers>
slider_root(const SliderNodes& parts, const SliderLook& look, float value, float step, Val width) {
    Node root;
    root.width = width;
    root.height = Val::px(24);
    root.flex_direction = FlexDirection::Row;
    root.align_items = AlignItems::Center;
    return {root,
            Slider{},
            SliderValue{value},
            SliderStep{step},
            SliderPrecision{3},
            SliderParts{parts.fill, parts.rest},
            Name{"Slider"},
            look.layers};
}

void attach_slider_observers(EntityCommands& root, const SliderNodes& parts) {
    // Fill, knob and rest must be added in this order, as the row then puts the knob where the
    // fill ends.
    root.add_child(parts.track).add_child(parts.fill).add_child(parts.knob).add_child(parts.rest);
    root.observe(slider_update_value).observe(slider_drag_start).observe(slider_drag).observe(slider_drag_end);
}

}  // namespace detail

// Registers the visual update alone; dragging works through the observers attached to each slider
// root.
void SliderPlugin::build(App& app) const { app.add_systems(Update, update_slider_visuals); }

}  // namespace engine::ui
