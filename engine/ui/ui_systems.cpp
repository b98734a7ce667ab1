/*
 * Mirrors the entities that have a Node into a layout tree, lays that tree out against the primary
 * window, and turns mouse input into pointer events on the resulting boxes. Layout and picking
 * share the UiTree resource: layout fills `painted` and `draw_order` side by side, and picking
 * walks both, so it works on the boxes of the last layout that ran. Within a layout pass the order
 * matters: departed nodes go first, then styles, hierarchy, z-order, scroll offsets and texts
 * enter the tree, then it is computed, and at last the results are copied to components where they
 * differ.
 */
#include <algorithm>

#include "engine/ecs/query.hpp"
#include "engine/ecs/observer.hpp"
#include "engine/ecs/world.hpp"
#include "engine/input/input.hpp"
#include "engine/render/transform.hpp"
#include "engine/ui/ui.hpp"
#include "engine/window/window.hpp"

namespace engine::ui {

namespace {

// Kept per tree id in UiTree::text_state. A WaitingForFont text has a measure function too, which
// reports an empty size until the font can be found.
enum TextState : std::uint8_t { NoText = 0, Measured = 1, WaitingForFont = 2 };

template <class T>
bool changed_since(const World& world, Entity e, std::uint64_t tick) {
    auto t = world.component_ticks<T>(e);
    return t && t->changed > tick;
}

// The primary window, if exactly one exists.
const window::Window* primary_window(World& world) {
    auto single = Query<const window::Window, With<window::PrimaryWindow>>(world, {0, world.change_tick()}).single();
    // Layout gives up on null, while picking goes on as if there were no cursor.
    if (!single) return nullptr;
    return &std::get<0>(*single);
}

// Inverse of Entity::bits(), which picking uses to carry entities through PickCandidate and
// PointerEvent: the low half is the first field, the high half the second. 0x0000000200000005
// becomes Entity{5, 2}.
Entity entity_from_bits(std::uint64_t bits) {
    return Entity{static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32)};
}

// The tree node of an entity, made on first sight (then `added` is set).
LayoutTree::Id tree_id(UiTree& ui, Entity e, bool& added) {
    added = false;
    if (auto it = ui.ids.find(e); it != ui.ids.end()) return it->second;
    added = true;
    const LayoutTree::Id id = ui.tree.add();
    ui.ids.emplace(e, id);
    // Tree ids index these arrays directly. A new id may lie past the end (id 3 with three entries
    // grows them to four) or be one that a removed node gave back, in which case its old entries
    // are overwritten below.
    if (ui.entities.size() <= id) {
        ui.entities.resize(id + 1);
        ui.order.resize(id + 1);
        ui.text_state.resize(id + 1);
    }
    ui.entities[id] = e;
    // Ids are reused but this counter only rises, so it still tells which node was seen first.
    ui.order[id] = ui.next_order++;
    ui.text_state[id] = NoText;
    return id;
}

// Installs the measure function of a node's text (or removes it when the node has no text).
void install_text(World& world, UiTree& ui, Entity e, LayoutTree::Id id, float scale) {
    const Text* text = world.get<Text>(e);
    if (!text) {
        if (ui.text_state[id] != NoText) ui.tree.set_measure(id, {});
        ui.text_state[id] = NoText;
        return;
    }
    const TextFont* font = world.get<TextFont>(e);
    const AssetId<text::Font> font_id = font_of(world, font);
    // Reads the pointers in `text_source`, so the caller must refresh them before installing any
    // text.
    const bool font_ready = ui.text_source->fonts && ui.text_source->fonts->contains(font_id) && ui.text_source->engine;
    const TextLayout* layout = world.get<TextLayout>(e);
    const bool wrap = !layout || layout->line_break == LineBreak::WordBoundary;
    // The size is fixed into the measure function here, which is why a change of scale has to
    // reinstall every text: font size 20 at scale 1.5 is measured at 30.
    const float size = (font ? font->font_size : TextFont{}.font_size) * scale;
    // The function owns a copy of the string but refers to the boxed TextSource. Each new function
    // starts with no remembered sizes, so reinstalling is also what discards results for the old
    // text, font or size.
    ui.tree.set_measure(id, measure_text(*ui.text_source, font_id, text->value, size, wrap));
    ui.text_state[id] = font_ready ? Measured : WaitingForFont;
}

ComputedNode computed_from(const NodeLayout& l, std::uint32_t stack_index) {
    ComputedNode c;
    c.rect = l.global;
    c.border = l.border;
    c.padding = l.padding;
    c.radius = l.radius;
    c.clip = l.clip;
    c.content = l.content;
    c.displayed = l.displayed;
    c.stack_index = stack_index;
    return c;
}

}  // namespace

void update_ui_layout(World& world, SystemTicks ticks) {
    UiTree& ui = world.init_resource<UiTree>();
    const window::Window* window = primary_window(world);
    if (!window) return;
    // Window factor 2 with a UiScale of 1.25 gives 2.5 physical pixels per logical one.
    const float scale = window->resolution.factor() * world.init_resource<UiScale>().value;
    // Must come before any install_text or compute, as both read through this object. If either
    // pointer is null, texts installed in this run are left in WaitingForFont.
    ui.text_source->engine = world.get_resource_mut_unmarked<text::TextEngine>();
    ui.text_source->fonts = world.get_resource<Assets<text::Font>>();
    // `text_scale` starts at 0, so the first layout with a nonzero scale counts as rescaled.
    const bool rescaled = scale != ui.text_scale;
    ui.text_scale = scale;
    const QueryTicks since = ticks;
    // `since` finds what changed after the last run; `all` serves the queries that must visit each
    // carrier of a component, changed or not.
    const QueryTicks all{0, ticks.this_run};
    bool structure = ticks.last_run == 0;

    // Nodes that left the world (or lost their Node) leave the tree.
    for (LayoutTree::Id id = 0; id < ui.entities.size(); ++id) {
        const Entity e = ui.entities[id];
        if (e.is_null() || world.has<Node>(e)) continue;
        ui.tree.remove(id);
        world.remove<ComputedNode>(e);  // an entity that only lost its Node keeps no stale result
        ui.ids.erase(e);
        // The slot is emptied, not erased, because erasing would shift the entries of all higher
        // ids. Loops over `entities` therefore have to skip null.
        ui.entities[id] = Entity::null();
        ui.text_state[id] = NoText;
        structure = true;
    }
    // New and restyled nodes (a new component counts as changed).
    std::vector<LayoutTree::Id> fresh;
    for (auto [e, node] : Query<Entity, const Node, Changed<Node>>(world, since)) {
        bool added = false;
        const LayoutTree::Id id = tree_id(ui, e, added);
        // Remembered for two later steps: a first look for text, and a first ComputedNode.
        if (added) fresh.push_back(id);
        ui.tree.set_style(id, node);
    }
    if (!fresh.empty() || !Query<Changed<Children>>(world, since).empty()) structure = true;

    // One changed child list rebuilds the links of the whole tree, since a node may have moved
    // between parents or become a root.
    if (structure) {
        ui.roots.clear();
        std::vector<LayoutTree::Id> kids;
        for (LayoutTree::Id id = 0; id < ui.entities.size(); ++id) {
            const Entity e = ui.entities[id];
            if (e.is_null()) continue;
            kids.clear();
            for (Entity child : world.children(e))
                if (auto c = ui.ids.find(child); c != ui.ids.end()) kids.push_back(c->second);
            ui.tree.set_children(id, kids);
            const Entity parent = world.parent(e);
            // A parent without a Node is not in the tree, so the chain is cut there: with Node A,
            // plain B below it and Node C below B, C becomes a root and is not laid out inside A.
            if (parent.is_null() || !ui.ids.contains(parent)) ui.roots.push_back(e);
        }
        // Sorted by first sight, not by id: a new root that took over id 0 with order 7 still
        // comes after an older root with id 5 and order 3.
        std::sort(ui.roots.begin(), ui.roots.end(),
                  [&](Entity a, Entity b) { return ui.order[ui.ids.at(a)] < ui.order[ui.ids.at(b)]; });
        ui.root_ids.clear();
        for (Entity r : ui.roots) ui.root_ids.push_back(ui.ids.at(r));
    }

    // Draw order and scroll inputs: few nodes carry them, so they are read from their own components.
    for (LayoutTree::Id id : ui.ordered_ids) ui.tree.set_z_index(id, 0);
    // The ids of the last run have just been set back to 0, so a node that lost its ZIndex or
    // GlobalZIndex does not keep the old value. The list is now filled again for the next reset.
    ui.ordered_ids.clear();
    auto set_order = [&](Entity e) {
        auto it = ui.ids.find(e);
        if (it == ui.ids.end()) return;
        const ZIndex* z = world.get<ZIndex>(e);
        const GlobalZIndex* gz = world.get<GlobalZIndex>(e);
        ui.tree.set_z_index(it->second, z ? z->value : 0, gz ? std::optional<int>(gz->value) : std::nullopt);
        ui.ordered_ids.push_back(it->second);
    };
    for (auto [e, z] : Query<Entity, const ZIndex>(world, all)) set_order(e);
    // `set_order` reads both components, so entities that have both were handled by the query
    // above; leaving them out keeps `ordered_ids` free of duplicates.
    for (auto [e, z] : Query<Entity, const GlobalZIndex, Without<ZIndex>>(world, all)) set_order(e);
    for (auto [e, sp] : Query<Entity, const ScrollPosition>(world, all))
        if (auto it = ui.ids.find(e); it != ui.ids.end()) ui.tree.set_scroll(it->second, sp.x, sp.y);

    // Texts: new, changed, rescaled, removed, or waiting for a font that has now loaded.
    for (LayoutTree::Id id = 0; id < ui.entities.size(); ++id) {
        const Entity e = ui.entities[id];
        if (e.is_null() || ui.text_state[id] == NoText) continue;
        const bool lost = !world.has<Text>(e);
        // A font that finishes loading changes no component of the entity, so the change queries
        // below would miss it; waiting texts are checked on every run instead.
        const bool font_arrived = ui.text_state[id] == WaitingForFont && ui.text_source->fonts &&
                                  ui.text_source->fonts->contains(font_of(world, world.get<TextFont>(e)));
        // For a lost text, install_text finds no Text component and takes the measure function
        // away.
        if (lost || rescaled || font_arrived) install_text(world, ui, e, id, scale);
    }
    auto text_changed = [&](Entity e) {
        auto it = ui.ids.find(e);
        if (it != ui.ids.end()) install_text(world, ui, e, it->second, scale);
    };
    // An entity may match more than one of these queries; it is then installed again from the same
    // components, with the same outcome.
    for (auto [e] : Query<Entity, With<Text>, Changed<Text>>(world, since)) text_changed(e);
    for (auto [e] : Query<Entity, With<Text>, Changed<TextFont>>(world, since)) text_changed(e);
    for (auto [e] : Query<Entity, With<Text>, Changed<TextLayout>>(world, since)) text_changed(e);
    // Catches an entity whose Text is older than its Node: if the text came in an earlier run and
    // the Node only now, no text component has changed since the last run.
    for (LayoutTree::Id id : fresh)
        if (ui.text_state[id] == NoText && world.has<Text>(ui.entities[id])) install_text(world, ui, ui.entities[id], id, scale);

    ui.tree.compute(ui.root_ids, LayoutContext{float(window->resolution.physical_width),
                                               float(window->resolution.physical_height), scale});

    // Draw order; only nodes whose layout or place in it changed are written back.
    const std::vector<LayoutTree::Id> painted = ui.tree.paint_order(ui.root_ids);
    std::vector<LayoutTree::Id> dirty(ui.tree.changed().begin(), ui.tree.changed().end());
    // New nodes are added explicitly, so that they receive a ComputedNode whatever changed()
    // reports. An id may now be listed twice; the second visit finds equal values and writes
    // nothing.
    dirty.insert(dirty.end(), fresh.begin(), fresh.end());
    if (ui.stack.size() < ui.entities.size()) ui.stack.resize(ui.entities.size(), 0);
    // A new screen can take over the tree ids of the one it replaces in the same order: the id
    // list is then unchanged while the entities behind it are new, so the structure counts too.
    if (painted != ui.painted || structure) {
        // Only nodes that moved become dirty. Going from {4, 2, 7} to {4, 7, 2}, id 4 keeps place
        // 0, while 7 moves to 1 and 2 moves to 2.
        for (std::size_t i = 0; i < painted.size(); ++i)
            if (ui.stack[painted[i]] != i) {
                ui.stack[painted[i]] = static_cast<std::uint32_t>(i);
                dirty.push_back(painted[i]);
            }
        ui.painted = painted;
        // Rebuilt together with `painted`, because picking uses one index for both lists.
        ui.draw_order.clear();
        for (LayoutTree::Id id : painted) ui.draw_order.push_back(ui.entities[id]);
    }
    for (LayoutTree::Id id : dirty) {
        const Entity e = ui.entities[id];
        if (e.is_null()) continue;
        const ComputedNode computed = computed_from(ui.tree.layout(id), ui.stack[id]);
        if (const ComputedNode* current = world.get<ComputedNode>(e)) {
            if (!(*current == computed)) *world.get_mut<ComputedNode>(e) = computed;
        } else {
            world.insert(e, computed);
        }
    }
    // Brings back the offset that layout clamped. set_if_neq leaves a component alone when its
    // offset was already within range.
    for (auto [e, sp] : Query<Entity, Mut<ScrollPosition>>(world, all)) {
        auto it = ui.ids.find(e);
        if (it == ui.ids.end()) continue;
        const NodeLayout& l = ui.tree.layout(it->second);
        sp.set_if_neq(ScrollPosition{l.scroll_x, l.scroll_y});
    }
}

namespace {

// All remaining buttons fold into Other, so picking cannot tell them apart and they share one
// pressed and one released flag.
PointerButton pointer_button(input::MouseButton b) {
    switch (b) {
        case input::MouseButton::Left: return PointerButton::Primary;
        case input::MouseButton::Right: return PointerButton::Secondary;
        case input::MouseButton::Middle: return PointerButton::Middle;
        default: return PointerButton::Other;
    }
}

// Turns a runtime event into the type Pointer<E>, which observers select by. The payload is
// default-made except for Drag, which passes its delta.
template <class E>
void send(World& world, Entity target, const PointerEvent& ev, E event = {}) {
    world.trigger(target, Pointer<E>{ev.button, {ev.position.x, ev.position.y}, event});
}

// A click on a check box (or inside one) asks for the opposite state, unless the box is disabled.
void click_checkbox(World& world, Entity target) {
    // The nearest check box at or above the target settles it: the walk stops there even when that
    // box is disabled, so the click does not reach an outer box.
    for (Entity at = target; !at.is_null(); at = world.parent(at)) {
        if (!world.has<Checkbox>(at)) continue;
        if (!world.has<InteractionDisabled>(at)) world.trigger(at, ValueChange<bool>{at, !world.has<Checked>(at)});
        return;
    }
}

}  // namespace

AssetId<text::Font> font_of(const World& world, const TextFont* font) {
    // An empty handle counts as no font and falls through to the default. Installing a text and
    // checking whether its font has arrived both resolve the font here, so they wait for the same
    // one.
    if (font && font->font) return font->font.id();
    const auto* fallback = world.get_resource<render::DefaultFont>();
    return fallback ? fallback->font.id() : AssetId<text::Font>{};
}

bool computed_visible(const World& world, Entity e) {
    // The nearest setting other than Inherited wins, so a Visible node below a Hidden parent still
    // counts as visible.
    for (Entity at = e; !at.is_null(); at = world.parent(at)) {
        const render::Visibility* v = world.get<render::Visibility>(at);
        if (!v || *v == render::Visibility::Inherited) continue;
        return *v == render::Visibility::Visible;
    }
    return true;
}

void ui_picking(World& world) {
    UiTree& ui = world.init_resource<UiTree>();
    const window::Window* window = primary_window(world);

    // Without a window or cursor, position and hit keep their defaults, but buttons are still read
    // and the pointer state still updated, so a button released outside is not missed.
    PointerState::Frame frame;
    if (window && window->physical_cursor_position) {
        const glm::vec2 p = *window->physical_cursor_position;
        frame.position = Vec2f{p.x, p.y};
        std::vector<PickCandidate> candidates;
        candidates.reserve(ui.draw_order.size());
        // Only nodes whose box holds the point can be hit; the rest need no look-ups.
        for (std::size_t i = 0; i < ui.painted.size(); ++i) {
            const NodeLayout& layout = ui.tree.layout(ui.painted[i]);
            const Entity e = ui.draw_order[i];
            // The lists date from the last layout, and an entity may have been despawned since
            // then.
            if (!layout.global.contains(p.x, p.y) || !world.alive(e)) continue;
            const Pickable* pickable = world.get<Pickable>(e);
            // A node without Pickable takes part. Nodes that are disabled or invisible are still
            // passed on with their flags, and top_hit decides. The layout pointer stays good
            // because the tree is not modified before that call.
            candidates.push_back({e.bits(), &layout, !pickable || pickable->enabled, computed_visible(world, e)});
        }
        frame.hit = top_hit(candidates, p.x, p.y);
    }
    if (const auto* buttons = world.get_resource<input::ButtonInput<input::MouseButton>>()) {
        for (auto b : buttons->get_just_pressed()) frame.just_pressed[static_cast<std::size_t>(pointer_button(b))] = true;
        for (auto b : buttons->get_just_released())
            frame.just_released[static_cast<std::size_t>(pointer_button(b))] = true;
    }

    // Has to run before hovered() is read below. The events are sent only after the Hovered flags
    // are written, so observers already see this frame's flags.
    const std::vector<PointerEvent> events = ui.pointer.update(frame);

    // Hovered: the hit node and its ancestors.
    std::vector<Entity> hovered;
    if (auto hit = ui.pointer.hovered())
        for (Entity at = entity_from_bits(*hit); !at.is_null(); at = world.parent(at))
            hovered.push_back(at);
    // Collected first, so that no component is written while the query is being walked.
    std::vector<Entity> flagged;
    for (auto [e, h] : Query<Entity, const Hovered>(world, {0, world.change_tick()})) {
        (void)h;
        flagged.push_back(e);
    }
    for (Entity e : flagged) {
        const bool over = std::find(hovered.begin(), hovered.end(), e) != hovered.end();
        // Written only when the value flips, so a resting pointer does not mark the component as
        // changed.
        if (world.get<Hovered>(e)->value != over) world.get_mut<Hovered>(e)->value = over;
    }

    for (const PointerEvent& ev : events) {
        const Entity target = entity_from_bits(ev.target);
        // An observer of an earlier event in this loop may have despawned the target. `events` is
        // a separate list, so forgetting the entity in the pointer state does not disturb the
        // loop.
        if (!world.alive(target)) {
            ui.pointer.forget(ev.target);
            continue;
        }
        switch (ev.kind) {
            case PointerEventKind::Over: send<Over>(world, target, ev); break;
            case PointerEventKind::Out: send<Out>(world, target, ev); break;
            case PointerEventKind::Press: send<Press>(world, target, ev); break;
            case PointerEventKind::Release: send<Release>(world, target, ev); break;
            case PointerEventKind::Click:
                send<Click>(world, target, ev);
                // Checked again because a Click observer may just have despawned the node. The
                // check box request comes after those observers, so it sees any Checked or
                // InteractionDisabled they changed directly.
                if (world.alive(target)) click_checkbox(world, target);
                break;
            case PointerEventKind::DragStart: send<DragStart>(world, target, ev); break;
            case PointerEventKind::Drag: send<Drag>(world, target, ev, Drag{{ev.delta.x, ev.delta.y}}); break;
            case PointerEventKind::DragEnd: send<DragEnd>(world, target, ev); break;
        }
    }
}

}  // namespace engine::ui
