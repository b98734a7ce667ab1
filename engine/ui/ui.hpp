#pragma once
// UI nodes in the entity hierarchy: their components, pointer events, the check box, and the layout
// and picking systems.
//
//   commands.spawn(Node{.width = Val::vw(25), ...}, BackgroundColor{c}, BorderColor::all(c))
//           .with_children([&](ChildBuilder& b) { b.spawn(Text{"Login"}, TextFont{font, 20}, Pickable::ignore()); })
//           .observe([](On<Pointer<Click>> click, ...) { ... });
// Layout (PostUpdate) writes every node's ComputedNode in physical pixels; picking (PreUpdate) uses the
// previous frame's layout and triggers Pointer<...> events that propagate to the ancestors.

#include <glm/vec2.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/ecs/assets.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/ecs/system.hpp"
#include "engine/render/assets.hpp"
#include "engine/render/color.hpp"
#include "engine/render/components.hpp"
#include "engine/text/text.hpp"
#include "engine/ui/layout.hpp"
#include "engine/ui/picking.hpp"
#include "engine/ui/style.hpp"
#include "engine/ui/text_measure.hpp"

namespace engine {
class World;
}

namespace engine::ui {

using render::LinearRgba;

// The layout result of a node, in physical pixels on the screen (rounded to whole pixels).
struct ComputedNode {
    Rect rect;                  // border box
    Edges border, padding;      // resolved widths
    Corners radius;             // resolved, clamped corner radii
    std::optional<Rect> clip;   // the clipping ancestors' inner box, if any
    Size content;               // extent of the children
    bool displayed = false;     // false under display none
    std::uint32_t stack_index = 0;  // place in draw order (higher is on top)

    Size size() const { return {rect.width, rect.height}; }
    glm::vec2 position() const { return {rect.x, rect.y}; }
    glm::vec2 center() const { return {rect.x + rect.width * 0.5f, rect.y + rect.height * 0.5f}; }
    bool operator==(const ComputedNode&) const = default;
};

// Scroll offset of a node with scrolling overflow; layout clamps it to the content.
struct ScrollPosition {
    float x = 0.0f, y = 0.0f;
    bool operator==(const ScrollPosition&) const = default;
};

// Order among siblings (roots are siblings of one another); higher draws later and is hit first.
struct ZIndex {
    int value = 0;
};
// Order among the roots instead, wherever the node sits in the tree.
struct GlobalZIndex {
    int value = 0;
};

// Whether the node takes part in picking; a node that does not neither receives events nor blocks.
struct Pickable {
    bool enabled = true;
    static constexpr Pickable ignore() { return {false}; }
};

// Opt-in: true while the pointer is over the node or one of its descendants.
struct Hovered {
    bool value = false;
    bool operator==(const Hovered&) const = default;
};

struct BackgroundColor {
    LinearRgba color = LinearRgba::transparent();
    bool operator==(const BackgroundColor&) const = default;
};

struct BorderColor {
    LinearRgba top = LinearRgba::transparent(), right = LinearRgba::transparent(),
               bottom = LinearRgba::transparent(), left = LinearRgba::transparent();
    static constexpr BorderColor all(LinearRgba c) { return {c, c, c, c}; }
    bool operator==(const BorderColor&) const = default;
};

// An image stretched over the node's box, tinted by `color`.
struct ImageNode {
    Handle<render::Image> image;
    LinearRgba color = LinearRgba::white();
};

// Text of a node; it is measured for layout and wraps at the width layout gives it.
struct Text {
    std::string value;
    bool operator==(const Text&) const = default;
};
// Font and colour of a node's text are the engine's text components (shared with 2D text); a text
// without a font uses the DefaultFont resource.
using render::TextColor;
using render::TextFont;
enum class LineBreak : std::uint8_t { WordBoundary, NoWrap };
struct TextLayout {
    text::Justify justify = text::Justify::Left;
    LineBreak line_break = LineBreak::WordBoundary;
    bool operator==(const TextLayout&) const = default;
};

// Markers: a text label, and a button.
struct Label {};
struct Button {};

// The global UI scale: multiplies px lengths and font sizes (not %, vw or vh). A resource.
struct UiScale {
    float value = 1.0f;
};

// The camera that draws the UI (above the game views) and whose target is the primary window.
struct IsDefaultUiCamera {};

// ---- pointer events -------------------------------------------------------------------------------

struct Over {};
struct Out {};
struct Press {};
struct Release {};
struct Click {};
struct DragStart {};
struct Drag {
    glm::vec2 delta{0.0f};  // physical pixels moved since the previous frame
};
struct DragEnd {};

// A pointer event on a node; it propagates to the ancestors (On<...>::original_target() is the hit).
template <class E>
struct Pointer {
    static constexpr bool propagate = true;
    PointerButton button = PointerButton::Primary;
    glm::vec2 position{0.0f};  // physical pixels
    E event{};
};

// ---- check box ------------------------------------------------------------------------------------

// A check box: a click asks for the opposite state through ValueChange<bool>; the box does not toggle
// itself (the owner inserts or removes Checked). A box with InteractionDisabled emits nothing.
struct Checkbox {};
struct Checked {};
struct InteractionDisabled {};

// A widget's request to change its value (not propagating).
template <class T>
struct ValueChange {
    Entity source;
    T value;
};

// ---- systems --------------------------------------------------------------------------------------

// Whether a physical-pixel point lies in the node's computed box with its rounded corners.
inline bool hit_test(const ComputedNode& node, glm::vec2 point) {
    return node.displayed && rounded_rect_contains(node.rect, node.radius, point.x, point.y);
}

// The font a text is drawn in: its own, else the DefaultFont resource's (may name no loaded font).
AssetId<text::Font> font_of(const World& world, const TextFont* font);

// A node's computed visibility: its own Visibility, else its parent's (a root counts as shown).
bool computed_visible(const World& world, Entity e);

// The layout tree mirrored from the world, kept between frames (a resource the systems create).
struct UiTree {
    LayoutTree tree;
    std::unordered_map<Entity, LayoutTree::Id> ids;
    std::vector<Entity> entities;         // by tree id
    std::vector<std::uint64_t> order;     // by tree id: when the entity was first seen
    std::vector<std::uint8_t> text_state;  // by tree id: 0 none, 1 measured, 2 waiting for its font
    std::vector<Entity> roots;
    std::vector<LayoutTree::Id> root_ids;
    std::vector<Entity> draw_order;       // displayed nodes, back to front
    std::vector<LayoutTree::Id> painted;  // the same, as tree ids
    std::vector<std::uint32_t> stack;     // by tree id: place in draw order
    std::vector<LayoutTree::Id> ordered_ids;  // nodes given a z-index in the last layout
    PointerState pointer;
    std::uint64_t next_order = 0;
    float text_scale = 0.0f;
    // What text measurement reads; refreshed before every layout (boxed: measure functions keep its address).
    std::unique_ptr<TextSource> text_source = std::make_unique<TextSource>();
};

// Lays out every node against the primary window (PostUpdate): writes ComputedNode and clamps
// ScrollPosition. Without a window nothing is laid out. Nodes, texts and children changed since
// the system's last run are measured again; its first run builds the whole tree. Run it as a
// system (outside an app: engine::testing::SystemRunner), so it keeps its last-run tick.
void update_ui_layout(World& world, SystemTicks ticks);

// Picks the node under the cursor on the last layout and triggers the pointer events (PreUpdate);
// keeps Hovered flags and turns clicks on check boxes into ValueChange<bool>.
void ui_picking(World& world);

}  // namespace engine::ui
