/*
 * Finds the topmost node under a point and turns the pointer's state in each frame into an ordered
 * list of events. The hit arrives in the frame as input; update compares it with the hovered node,
 * last position and per-button presses kept from earlier frames. Those three are changed along the
 * way, so the order of the steps decides which events a frame yields.
 */
#include "engine/ui/picking.hpp"

namespace engine::ui {

std::optional<std::uint64_t> top_hit(std::span<const PickCandidate> draw_order, float x, float y) {
    // Walking backwards meets the topmost node first, so the first match is the answer.
    for (auto it = draw_order.rbegin(); it != draw_order.rend(); ++it) {
        if (!it->pickable || !it->visible || !it->layout) continue;
        const NodeLayout& node = *it->layout;
        // A point outside the clip falls through to the nodes beneath.
        if (node.clip && !node.clip->contains(x, y)) continue;
        if (hit_test(node, x, y)) return it->key;
    }
    return std::nullopt;
}

std::vector<PointerEvent> PointerState::update(const Frame& frame) {
    std::vector<PointerEvent> events;
    // Outside the window, events carry the last known position, or the origin if there was none.
    const Vec2f at = frame.position.value_or(last_position_.value_or(Vec2f{}));
    // Dropping the hit when there is no position makes leaving the window send Out.
    const std::optional<std::uint64_t> hit = frame.position ? frame.hit : std::nullopt;

    if (hit != hovered_) {
        if (hovered_) events.push_back({PointerEventKind::Out, *hovered_, PointerButton::Primary, at, {}});
        if (hit) events.push_back({PointerEventKind::Over, *hit, PointerButton::Primary, at, {}});
        hovered_ = hit;
    }

    // A held button drags its pressed node wherever the pointer goes, from the first movement on.
    if (frame.position && last_position_ && !(*frame.position == *last_position_)) {
        const Vec2f delta{frame.position->x - last_position_->x, frame.position->y - last_position_->y};
        for (std::size_t b = 0; b < pointer_button_count; ++b) {
            auto& press = presses_[b];
            if (!press) continue;
            const auto button = static_cast<PointerButton>(b);
            if (!press->dragging) {
                press->dragging = true;
                events.push_back({PointerEventKind::DragStart, press->target, button, at, {}});
            }
            events.push_back({PointerEventKind::Drag, press->target, button, at, delta});
        }
    }

    for (std::size_t b = 0; b < pointer_button_count; ++b) {
        if (!frame.just_pressed[b]) continue;
        const auto button = static_cast<PointerButton>(b);
        if (hit) {
            events.push_back({PointerEventKind::Press, *hit, button, at, {}});
            // Drags were handled above, so a new press can start dragging in a later frame at the
            // earliest.
            presses_[b] = Press{*hit};
        } else {
            // Pressing over nothing clears the slot, so no click or drag follows.
            presses_[b].reset();
        }
    }

    for (std::size_t b = 0; b < pointer_button_count; ++b) {
        if (!frame.just_released[b]) continue;
        const auto button = static_cast<PointerButton>(b);
        // The press is copied before its slot is cleared. A press and release in one frame still
        // click, since presses were stored first.
        const std::optional<Press> press = presses_[b];
        presses_[b].reset();
        if (hit) {
            events.push_back({PointerEventKind::Release, *hit, button, at, {}});
            if (press && press->target == *hit) events.push_back({PointerEventKind::Click, *hit, button, at, {}});
        }
        // The drag ends even when the pointer is over no node.
        if (press && press->dragging) events.push_back({PointerEventKind::DragEnd, press->target, button, at, {}});
    }

    if (frame.position) last_position_ = frame.position;
    return events;
}

// Drops the state silently: no Out or DragEnd is sent for the key.
void PointerState::forget(std::uint64_t key) {
    if (hovered_ == key) hovered_.reset();
    for (auto& press : presses_)
        if (press && press->target == key) press.reset();
}

}  // namespace engine::ui
