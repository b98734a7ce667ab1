#pragma once
// The engine's UI node, pointer and sound components under the kit's names, the slider widget's
// components, and the conversions from theme colours and asset fonts.

#include <cstdint>
#include <string>

#include "client/assets/mod.hpp"
#include "client/assets/theme.hpp"
#include "engine/audio/audio.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/render/color.hpp"
#include "engine/ui/ui.hpp"

namespace client::ui {

using Color = engine::render::LinearRgba;
inline constexpr Color transparent = Color::transparent();

// A theme colour as the renderer takes it.
inline Color color(const assets::theme::Srgba& c) { return assets::theme::linear(c); }

using engine::ui::BackgroundColor;
using engine::ui::BorderColor;
using engine::ui::Button;
using engine::ui::Hovered;
using engine::ui::ImageNode;
using engine::ui::Label;
using engine::ui::LineBreak;
using engine::ui::Pickable;
using engine::ui::ScrollPosition;
using engine::ui::Text;
using engine::ui::TextColor;
using engine::ui::TextFont;
using engine::ui::TextLayout;
using engine::ui::UiScale;
using engine::ui::ZIndex;
using engine::ui::Pointer;
using engine::ui::Over;
using engine::ui::Out;
using engine::ui::Press;
using engine::ui::Release;
using engine::ui::Click;
using engine::ui::DragStart;
using engine::ui::Drag;
using engine::ui::DragEnd;
using engine::AudioPlayer;
using engine::AudioSink;
using engine::PlaybackMode;
using engine::PlaybackSettings;

// Centred text, lines broken at word boundaries.
inline TextLayout centered() { return {engine::text::Justify::Center, LineBreak::WordBoundary}; }

// A font of the asset collections at `size` logical pixels.
inline TextFont text_font(const engine::Handle<assets::FontAsset>& font, float size) { return TextFont{font, size}; }

// The slider widget: a range 0..1 along the root's width.
enum class TrackClick : std::uint8_t { Drag, Snap };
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
    engine::Entity source;
    float value = 0.0F;
    bool is_final = false;
};

}  // namespace client::ui
