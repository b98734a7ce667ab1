#pragma once
// Pointer picking over laid-out UI nodes: the node hit test, the topmost hit, and the pointer's
// over/out/press/release/click/drag sequence. Independent of the ECS: targets are opaque keys.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/ui/geometry.hpp"
#include "engine/ui/layout.hpp"

namespace engine::ui {

// Whether a physical-pixel point lies in the node's computed box with its rounded corners
// (ignoring clipping and the pickable flag).
inline bool hit_test(const NodeLayout& node, float x, float y) {
    return node.displayed && rounded_rect_contains(node.global, node.radius, x, y);
}

// One node as picking sees it; candidates are given in draw order, the last drawn on top.
struct PickCandidate {
    std::uint64_t key = 0;
    const NodeLayout* layout = nullptr;
    bool pickable = true;  // false: the node neither takes events nor blocks the nodes under it
    bool visible = true;   // computed visibility
};

// The topmost pickable, visible node under the point, within its clipping ancestors.
std::optional<std::uint64_t> top_hit(std::span<const PickCandidate> draw_order, float x, float y);

enum class PointerButton : std::uint8_t { Primary, Secondary, Middle, Other };
inline constexpr std::size_t pointer_button_count = 4;

struct Vec2f {
    float x = 0.0f, y = 0.0f;
    friend constexpr bool operator==(const Vec2f&, const Vec2f&) = default;
};

enum class PointerEventKind : std::uint8_t { Over, Out, Press, Release, Click, DragStart, Drag, DragEnd };

// One pointer event for one target; Drag carries the movement since the previous frame.
struct PointerEvent {
    PointerEventKind kind;
    std::uint64_t target;
    PointerButton button = PointerButton::Primary;
    Vec2f position;
    Vec2f delta;
    friend constexpr bool operator==(const PointerEvent&, const PointerEvent&) = default;
};

// The pointer's state between frames: what it was over and which buttons pressed which node.
class PointerState {
public:
    struct Frame {
        std::optional<Vec2f> position;     // none while the pointer is outside the window
        std::optional<std::uint64_t> hit;  // the topmost hit at that position
        std::array<bool, pointer_button_count> just_pressed{};
        std::array<bool, pointer_button_count> just_released{};
    };

    // The events of one frame, in order: out then over, drags, presses, releases with their click and drag end.
    std::vector<PointerEvent> update(const Frame& frame);

    // Forgets a target that no longer exists.
    void forget(std::uint64_t key);

    std::optional<std::uint64_t> hovered() const { return hovered_; }

private:
    struct Press {
        std::uint64_t target;
        bool dragging = false;
    };
    std::optional<std::uint64_t> hovered_;
    std::optional<Vec2f> last_position_;
    std::array<std::optional<Press>, pointer_button_count> presses_{};
};

}  // namespace engine::ui
