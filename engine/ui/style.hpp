#pragma once
// Style of a UI node: the box model, flexbox and grid properties that layout reads.

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace engine::ui {

// A length: logical pixels (times the UI scale), percent of the parent, percent of the viewport, or auto.
struct Val {
    enum class Unit : std::uint8_t { Auto, Px, Percent, Vw, Vh };
    Unit unit = Unit::Auto;
    float value = 0.0f;

    static constexpr Val auto_() { return {}; }
    static constexpr Val px(float v) { return {Unit::Px, v}; }
    static constexpr Val percent(float v) { return {Unit::Percent, v}; }
    static constexpr Val vw(float v) { return {Unit::Vw, v}; }
    static constexpr Val vh(float v) { return {Unit::Vh, v}; }
    constexpr bool is_auto() const { return unit == Unit::Auto; }
    friend constexpr bool operator==(const Val&, const Val&) = default;
};

// Four lengths, one per side (margins, padding, border widths, insets).
struct UiRect {
    Val left, right, top, bottom;

    static constexpr UiRect all(Val v) { return {v, v, v, v}; }
    static constexpr UiRect px(float l, float r, float t, float b) {
        return {Val::px(l), Val::px(r), Val::px(t), Val::px(b)};
    }
    static constexpr UiRect horizontal(Val v) { return {v, v, Val::px(0), Val::px(0)}; }
    static constexpr UiRect vertical(Val v) { return {Val::px(0), Val::px(0), v, v}; }
    static constexpr UiRect bottom_only(Val v) { return {Val::px(0), Val::px(0), Val::px(0), v}; }
    friend constexpr bool operator==(const UiRect&, const UiRect&) = default;
};

inline constexpr UiRect zero_rect = UiRect::all(Val::px(0));

// Radius of each corner; huge values are clamped to a circle or pill when resolved.
struct BorderRadius {
    Val top_left = Val::px(0), top_right = Val::px(0), bottom_right = Val::px(0), bottom_left = Val::px(0);

    static constexpr BorderRadius all(Val v) { return {v, v, v, v}; }
    static constexpr BorderRadius max() { return all(Val::px(std::numeric_limits<float>::max())); }
    friend constexpr bool operator==(const BorderRadius&, const BorderRadius&) = default;
};

enum class Display : std::uint8_t { Flex, Grid, None };
enum class PositionType : std::uint8_t { Relative, Absolute };
enum class FlexDirection : std::uint8_t { Row, Column, RowReverse, ColumnReverse };
enum class FlexWrap : std::uint8_t { NoWrap, Wrap };
enum class JustifyContent : std::uint8_t { Start, Center, End, SpaceBetween, SpaceAround, SpaceEvenly };
enum class AlignItems : std::uint8_t { Stretch, Start, Center, End };
enum class AlignSelf : std::uint8_t { Auto, Stretch, Start, Center, End };
enum class OverflowAxis : std::uint8_t { Visible, Clip, Scroll };

struct Overflow {
    OverflowAxis x = OverflowAxis::Visible;
    OverflowAxis y = OverflowAxis::Visible;

    static constexpr Overflow clip() { return {OverflowAxis::Clip, OverflowAxis::Clip}; }
    static constexpr Overflow scroll_y() { return {OverflowAxis::Visible, OverflowAxis::Scroll}; }
    friend constexpr bool operator==(const Overflow&, const Overflow&) = default;
};

// One grid column track: a fixed length, a fraction of the free space, auto, or minmax(min, max).
struct GridTrack {
    enum class Kind : std::uint8_t { Px, Percent, Fr, Auto };
    struct Bound {
        Kind kind = Kind::Auto;
        float value = 0.0f;
        friend constexpr bool operator==(const Bound&, const Bound&) = default;
    };
    Bound min, max;

    static constexpr GridTrack px(float v) { return {{Kind::Px, v}, {Kind::Px, v}}; }
    static constexpr GridTrack percent(float v) { return {{Kind::Percent, v}, {Kind::Percent, v}}; }
    // A bare fr track is minmax(auto, fr), as in CSS.
    static constexpr GridTrack fr(float v) { return {{Kind::Auto, 0}, {Kind::Fr, v}}; }
    static constexpr GridTrack auto_() { return {{Kind::Auto, 0}, {Kind::Auto, 0}}; }
    static constexpr GridTrack minmax(Bound lo, Bound hi) { return {lo, hi}; }
    static constexpr Bound px_bound(float v) { return {Kind::Px, v}; }
    static constexpr Bound fr_bound(float v) { return {Kind::Fr, v}; }
    static constexpr Bound auto_bound() { return {Kind::Auto, 0}; }
    friend constexpr bool operator==(const GridTrack&, const GridTrack&) = default;
};

// The UI node: every layout property of one box. Defaults follow CSS (flex row, shrink 1, stretch).
struct Node {
    Display display = Display::Flex;
    PositionType position_type = PositionType::Relative;
    Val left, right, top, bottom;  // insets, used by absolute nodes
    Val width, height;
    Val min_width, min_height;
    Val max_width, max_height;
    std::optional<float> aspect_ratio;  // width / height
    UiRect margin = zero_rect;
    UiRect padding = zero_rect;
    UiRect border = zero_rect;
    BorderRadius border_radius;
    FlexDirection flex_direction = FlexDirection::Row;
    FlexWrap flex_wrap = FlexWrap::NoWrap;
    JustifyContent justify_content = JustifyContent::Start;
    AlignItems align_items = AlignItems::Stretch;
    AlignSelf align_self = AlignSelf::Auto;
    float flex_grow = 0.0f;
    float flex_shrink = 1.0f;
    Val flex_basis;
    Val row_gap = Val::px(0);
    Val column_gap = Val::px(0);
    std::vector<GridTrack> grid_template_columns;
    Overflow overflow;

    friend bool operator==(const Node&, const Node&) = default;
};

}  // namespace engine::ui
