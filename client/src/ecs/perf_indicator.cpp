/*
 * Puts two caption-and-value text rows on screen when the LoadingPass2 state is left, then
 * rewrites the value texts from the Update schedule. The markers FpsText and RttText are the link
 * between the two halves: spawn_indicator puts one on each value label, and the display systems
 * find their label by it. Until a measurement arrives, a label keeps the "-" it was spawned with.
 */
#include "client/ecs/perf_indicator.hpp"

#include <fmt/format.h>

#include "engine/app/app.hpp"
#include "engine/app/diagnostics.hpp"

namespace client::ecs::perf_indicator {

using engine::Commands;
using engine::Mut;
using engine::Query;
using engine::Res;
using engine::ui::Val;
using game_state::GameState;

std::string fps_text(double fps) { return fmt::format("{:.2f}", fps); }
// Takes seconds: 0.0235 is scaled to 23.5 and printed as "23.50ms".
std::string rtt_text(double secs) { return fmt::format("{:.2f}ms", secs * 1000.0); }

namespace {

template <class Marker>
void spawn_indicator(Commands& commands, const ui::Theme& theme, const char* name, float top, const char* caption,
                     Marker marker) {
    engine::ui::Node node;
    node.position_type = engine::ui::PositionType::Absolute;
    node.right = Val::px(10);
    // The callers pass 10 and 25, so the rows lie 15 px apart, the same number as the font size; a
    // larger font needs a larger step.
    node.top = Val::px(top);
    node.flex_direction = engine::ui::FlexDirection::Row;
    node.align_items = engine::ui::AlignItems::Start;
    // The engine's default font: no font handle.
    const ui::LabelStyle style{ui::TextFont{{}, 15.0F}, ui::TextColor{ui::color(theme.perf_indicator_color)}, {}};
    commands.spawn(node, ui::ZIndex{1000}, ui::BackgroundColor{ui::transparent}, engine::Name{name}, ui::ui_layers())
        .with_children([&](engine::ChildBuilder& b) {
            // Each text is a UI node of its own, so the row lays it out (a label alone is not one).
            b.spawn(ui::label(caption, style), engine::ui::Node{});
            b.spawn(ui::label("-", style), engine::ui::Node{}, marker);
        });
}

void spawn_fps(Commands commands, Res<ui::Theme> theme) { spawn_indicator(commands, *theme, "FPS", 10, "FPS: ", FpsText{}); }
void spawn_rtt(Commands commands, Res<ui::Theme> theme) { spawn_indicator(commands, *theme, "RTT", 25, "RTT: ", RttText{}); }

void fps_display(engine::OptRes<engine::FrameTimeDiagnostics> diagnostics,
                 Query<Mut<ui::Text>, engine::With<FpsText>> texts) {
    if (!diagnostics) return;
    auto smoothed = diagnostics->fps.smoothed();
    // With no smoothed value yet, the label keeps its last text.
    if (!smoothed) return;
    for (auto [text] : texts) text.set(ui::Text{fps_text(*smoothed)});
}

void rtt_display(Res<resources::RoundTripTime> rtt, Query<Mut<ui::Text>, engine::With<RttText>> texts) {
    for (auto [text] : texts) text.set(ui::Text{rtt_text(rtt->secs)});
}

}  // namespace

void PerformanceIndicatorPlugin::build(engine::App& app) const {
    // rtt_display takes its resource as a plain Res, so it needs the run condition; fps_display
    // takes an OptRes and checks for itself.
    app.add_systems(engine::OnExit{GameState::LoadingPass2}, spawn_fps, spawn_rtt)
        .add_systems(engine::Update, fps_display,
                     engine::system(rtt_display).run_if(engine::resource_exists<resources::RoundTripTime>));
}

}  // namespace client::ecs::perf_indicator
