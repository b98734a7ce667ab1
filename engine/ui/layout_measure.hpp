#pragma once
// What the flex, grid and absolute placement passes of the layout share: float helpers, alignment,
// and unit resolution against the tree's context (private to the ui module's layout sources).

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "engine/ui/layout.hpp"

namespace engine::ui::layout_detail {

inline constexpr float nan = std::numeric_limits<float>::quiet_NaN();
inline constexpr float inf = std::numeric_limits<float>::infinity();

inline std::optional<float> known(float v) { return std::isnan(v) ? std::nullopt : std::optional<float>(v); }
inline float or_nan(std::optional<float> v) { return v ? *v : nan; }
inline bool same(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }
// The minimum wins over the maximum, as in CSS.
inline float clamp_size(float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); }

inline bool is_row(FlexDirection d) { return d == FlexDirection::Row || d == FlexDirection::RowReverse; }
inline bool is_reverse(FlexDirection d) { return d == FlexDirection::RowReverse || d == FlexDirection::ColumnReverse; }

inline AlignItems align_of(const Node& child, AlignItems parent_items) {
    switch (child.align_self) {
        case AlignSelf::Auto: return parent_items;
        case AlignSelf::Stretch: return AlignItems::Stretch;
        case AlignSelf::Start: return AlignItems::Start;
        case AlignSelf::Center: return AlignItems::Center;
        case AlignSelf::End: return AlignItems::End;
    }
    return parent_items;
}

// Offset of a box of `size` in `space` for start, centre or end alignment (stretch counts as start).
inline float align_offset(AlignItems a, float space, float size) {
    switch (a) {
        case AlignItems::Center: return (space - size) * 0.5f;
        case AlignItems::End: return space - size;
        default: return 0.0f;
    }
}

inline AvailableSpace shrink_by(AvailableSpace a, float amount) {
    if (a.kind != AvailableSpace::Kind::Definite) return a;
    return AvailableSpace::definite(std::max(0.0f, a.value - amount));
}

}  // namespace engine::ui::layout_detail

namespace engine::ui {

[[gnu::always_inline]] inline std::optional<float> LayoutTree::resolve(const Val& v, float base) const {
    switch (v.unit) {
        case Val::Unit::Auto: return std::nullopt;
        case Val::Unit::Px: return v.value * context_.scale;
        case Val::Unit::Percent:
            if (std::isnan(base)) return std::nullopt;
            return base * v.value / 100.0f;
        case Val::Unit::Vw: return context_.viewport_width * v.value / 100.0f;
        case Val::Unit::Vh: return context_.viewport_height * v.value / 100.0f;
    }
    return std::nullopt;
}

[[gnu::always_inline]] inline float LayoutTree::resolve_or(const Val& v, float base, float fallback) const {
    auto r = resolve(v, base);
    return r ? *r : fallback;
}

[[gnu::always_inline]] inline Edges LayoutTree::resolve_edges(const UiRect& r, float base) const {
    return {resolve_or(r.left, base, 0), resolve_or(r.right, base, 0), resolve_or(r.top, base, 0),
            resolve_or(r.bottom, base, 0)};
}


}  // namespace engine::ui
