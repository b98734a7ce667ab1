#pragma once
// Flexbox and grid layout over a tree of node styles; incremental, with no ECS, GL or window.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "engine/ui/geometry.hpp"
#include "engine/ui/style.hpp"

namespace engine::ui {

// Space offered to a box along one axis: a definite length, or a request for its min- or max-content size.
struct AvailableSpace {
    enum class Kind : std::uint8_t { Definite, MinContent, MaxContent };
    Kind kind = Kind::MaxContent;
    float value = 0.0f;

    static constexpr AvailableSpace definite(float v) { return {Kind::Definite, v}; }
    static constexpr AvailableSpace min_content() { return {Kind::MinContent, 0.0f}; }
    static constexpr AvailableSpace max_content() { return {Kind::MaxContent, 0.0f}; }
    friend constexpr bool operator==(const AvailableSpace&, const AvailableSpace&) = default;
};

// The content of a leaf (text): its size for the given known sizes and available space (content box).
using MeasureFn = std::function<Size(std::optional<float> known_width, std::optional<float> known_height,
                                     AvailableSpace width, AvailableSpace height)>;

// What layout is computed against: the viewport in physical pixels and the factor applied to px lengths.
struct LayoutContext {
    float viewport_width = 0.0f;
    float viewport_height = 0.0f;
    float scale = 1.0f;  // window scale factor × UI scale
    friend constexpr bool operator==(const LayoutContext&, const LayoutContext&) = default;
};

// The result of layout for one node, in physical pixels; global values are rounded to whole pixels.
struct NodeLayout {
    Rect local;        // border box relative to the parent's border box, before scrolling, unrounded
    Rect global;       // border box on the screen, rounded
    Edges margin;      // resolved margins
    Edges border;      // resolved border widths
    Edges padding;     // resolved padding
    Corners radius;    // resolved and clamped corner radii
    Size content;      // extent of the in-flow and absolute children, from the content box's origin
    float scroll_x = 0.0f, scroll_y = 0.0f;  // scroll position clamped to the content
    std::optional<Rect> clip;  // intersection of the clipping ancestors' content boxes, if any
    bool displayed = false;    // false under display none (and before the first layout)
    bool operator==(const NodeLayout&) const = default;
};

// A tree of UI boxes laid out together; ids are stable until removed. Changes mark ancestors for relayout,
// and untouched subtrees reuse their results.
class LayoutTree {
public:
    using Id = std::uint32_t;

    Id add(Node style = {});
    void remove(Id id);  // detaches the node from its parent; its children become parentless
    void set_style(Id id, const Node& style);
    const Node& style(Id id) const { return nodes_[id].style; }
    void set_children(Id id, std::span<const Id> children);
    std::span<const Id> children(Id id) const { return nodes_[id].children; }
    std::optional<Id> parent(Id id) const;
    void set_measure(Id id, MeasureFn measure);  // content of a leaf; an empty function removes it
    void mark_dirty(Id id);                      // the content measured by the leaf's function changed
    void set_scroll(Id id, float x, float y);    // requested scroll position; layout clamps it

    // Lays out the given roots against the viewport, in order; each root is placed at the viewport's
    // top-left corner (plus its margin) or, when absolute, by its insets.
    void compute(std::span<const Id> roots, const LayoutContext& context);

    const NodeLayout& layout(Id id) const { return nodes_[id].out; }

    // Draw order among siblings (higher later, equal values keep child order); a global value instead
    // lifts the node out of its parent to stand among the roots with that value.
    void set_z_index(Id id, int local, std::optional<int> global = std::nullopt);
    // Every displayed node of the given roots in draw order: parents before children, later on top.
    std::vector<Id> paint_order(std::span<const Id> roots) const;

    // Nodes whose layout differs from what the previous compute() gave them.
    std::span<const Id> changed() const { return changed_; }

    // Number of node computations in the last compute() that missed the caches (for tests and tuning).
    std::size_t last_work() const { return work_; }

private:
    struct Inputs {
        float known_w, known_h;  // NaN when not known
        AvailableSpace avail_w, avail_h;
        float base_w, base_h;  // percentage bases, NaN when indefinite
        bool content_only = false;  // size of the content alone, ignoring the node's own width and height
        bool operator==(const Inputs& o) const;
    };
    struct CacheEntry {
        Inputs in;
        Size size;
    };
    struct Entry {
        Node style;
        std::vector<Id> children;
        std::optional<Id> parent;
        MeasureFn measure;
        float scroll_x = 0.0f, scroll_y = 0.0f;
        int z_local = 0;
        std::optional<int> z_global;
        NodeLayout out;
        NodeLayout published;  // `out` as of the end of the last compute()
        // Screen placement: skipped for a subtree that is clean and placed where it was last time.
        bool global_dirty = true;
        float placed_x = 0.0f, placed_y = 0.0f;
        std::optional<Rect> placed_clip;
        std::array<CacheEntry, 4> measured{};  // size-only results, replaced in turn
        std::size_t measured_count = 0, measured_next = 0;
        std::optional<CacheEntry> final_pass;  // inputs of the last positioning of the children
        bool live = false;
    };
    struct FlexItem;
    struct Line;

    void invalidate(Id id);
    Size compute_node(Id id, const Inputs& in, bool final);
    Size compute_uncached(Id id, const Inputs& in, bool final);
    Size flex_layout(Id id, std::optional<float> inner_w, std::optional<float> inner_h, AvailableSpace avail_w,
                     AvailableSpace avail_h, Size inner_min, Size inner_max, bool final);
    Size grid_layout(Id id, std::optional<float> inner_w, std::optional<float> inner_h, AvailableSpace avail_w,
                     Size inner_min, Size inner_max, bool final);
    void layout_absolute(Id parent, Size box);
    void place_child(Id child, float x, float y, Size size);
    void hide_subtree(Id id);
    void place_global(Id id, float parent_x, float parent_y, const std::optional<Rect>& clip);
    void extend_content(Id parent, Id child);
    void paint(Id id, std::vector<Id>& out) const;
    std::vector<Id> compute_paint_order(std::span<const Id> roots) const;
    void publish(Id id);
    void mark_global(Id id);

    std::optional<float> resolve(const Val& v, float base) const;
    float resolve_or(const Val& v, float base, float fallback) const;
    Edges resolve_edges(const UiRect& r, float base) const;
    Edges resolve_box_edges(const UiRect& r, float base) const;

    std::vector<Entry> nodes_;
    std::vector<Id> free_;
    std::vector<Id> changed_;
    mutable std::vector<Id> painted_;  // the last paint order, for these roots
    mutable std::vector<Id> painted_roots_;
    mutable bool paint_dirty_ = true;
    LayoutContext context_;
    bool context_set_ = false;
    std::size_t work_ = 0;
};

}  // namespace engine::ui
