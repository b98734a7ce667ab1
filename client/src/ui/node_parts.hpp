#pragma once
// Components and events of the UI nodes, pointer picking, the slider widget and sound playback
// that the widget kit reads and writes. The engine's UI and audio layers carry these as plain
// data; the kit depends only on the shapes below.

#include <cstdint>
#include <limits>
#include <string>

#include "client/assets/mod.hpp"
#include "client/assets/theme.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/ui/picking.hpp"
#include "engine/ui/style.hpp"

namespace client::ui {

using Color = assets::theme::Srgba;
inline constexpr Color transparent{0.0F, 0.0F, 0.0F, 0.0F};

// The fill colour of a node.
struct BackgroundColor {
    Color color = transparent;
    bool operator==(const BackgroundColor&) const = default;
};

// One border colour per side.
struct BorderColor {
    Color top = transparent, right = transparent, bottom = transparent, left = transparent;
    static BorderColor all(Color c) { return {c, c, c, c}; }
    bool operator==(const BorderColor&) const = default;
};

// Marks a node as a button.
struct Button {};
// Marks a text node as a UI label.
struct Label {};

struct Text {
    std::string value;
    bool operator==(const Text&) const = default;
};

struct TextFont {
    engine::Handle<assets::FontAsset> font;
    float font_size = 20.0F;
};

struct TextColor {
    Color color;
    bool operator==(const TextColor&) const = default;
};

enum class Justify : std::uint8_t { Left, Center, Right };
enum class LineBreak : std::uint8_t { WordBoundary, AnyCharacter, NoWrap };
struct TextLayout {
    Justify justify = Justify::Left;
    LineBreak linebreak = LineBreak::WordBoundary;
    bool operator==(const TextLayout&) const = default;
    static TextLayout centered() { return {Justify::Center, LineBreak::WordBoundary}; }
};

// The picture a node shows.
struct ImageNode {
    engine::Handle<assets::ImageAsset> image;
};

// Draw order among siblings (and of root nodes among each other).
struct ZIndex {
    int value = 0;
};

// Whether pointer events stop at the node.
struct Pickable {
    bool pickable = true;
    static Pickable ignore() { return {false}; }
};

// Offset of a scrolling node's content, in logical pixels.
struct ScrollPosition {
    float x = 0.0F, y = 0.0F;
};

// Opt-in: true while the pointer is over the node or one of its descendants.
struct Hovered {
    bool value = false;
};

// The factor on every px length of the UI (a resource).
struct UiScale {
    float value = 1.0F;
};

// Pointer events, triggered on the hit entity and bubbling to its ancestors.
template <class E>
struct Pointer {
    static constexpr bool propagate = true;
    engine::Entity target;
    engine::ui::PointerButton button = engine::ui::PointerButton::Primary;
    engine::ui::Vec2f position;
    E event;
};
struct Over {};
struct Out {};
struct Press {};
struct Release {};
struct Click {};
struct DragStart {};
struct Drag {
    engine::ui::Vec2f delta;  // logical pixels since the previous drag event
};
struct DragEnd {};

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
struct SliderThumb {};
// A slider's new value; not final while a drag goes on, final at its end or on a key step.
struct ValueChange {
    engine::Entity source;
    float value = 0.0F;
    bool is_final = false;
};

// Sound playback: the player's sound, how it plays, and (once the sound plays) its output.
struct AudioPlayer {
    engine::Handle<assets::AudioAsset> sound;
};
enum class PlaybackMode : std::uint8_t { Once, Loop, Despawn };
struct PlaybackSettings {
    PlaybackMode mode = PlaybackMode::Despawn;
    float volume = 0.0F;
    float speed = 1.0F;
    bool paused = false;
    bool muted = false;
    bool spatial = false;
};
struct AudioSink {
    float volume = 0.0F;
};

}  // namespace client::ui
