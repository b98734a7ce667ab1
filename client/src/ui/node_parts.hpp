#pragma once
// The engine's UI node, pointer, slider and sound components under the kit's names, and the
// conversions from theme colours and asset fonts.

#include <cstdint>
#include <string>

#include "client/assets/mod.hpp"
#include "client/assets/theme.hpp"
#include "engine/audio/audio.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/render/color.hpp"
#include "engine/ui/slider.hpp"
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

// The slider widget (engine/ui/slider.hpp).
using engine::ui::Slider;
using engine::ui::SliderParts;
using engine::ui::SliderPrecision;
using engine::ui::SliderStep;
using engine::ui::SliderThumb;
using engine::ui::SliderValue;
using engine::ui::SliderValueChange;
using engine::ui::TrackClick;

}  // namespace client::ui
