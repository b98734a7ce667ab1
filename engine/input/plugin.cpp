/*
 * Turns the input gathered since the last frame into resources, messages and the primary window's
 * cursor. Events reach the InputCollector through the SDL hook that build() installs; apply_input
 * then empties the collector during PreUpdate. It works on unmarked references and asks for marked
 * access afterwards, so change detection fires only for state that really changed.
 */
#include "engine/input/plugin.hpp"

#include "engine/ecs/query.hpp"
#include "engine/input/sdl_input.hpp"
#include "engine/window/plugin.hpp"
#include "engine/window/window.hpp"

namespace engine::input {

void InputPlugin::build(App& app) const {
    app.init_resource<InputCollector>()
        .init_resource<ButtonInput<KeyCode>>()
        .init_resource<ButtonInput<MouseButton>>()
        .init_resource<AccumulatedMouseScroll>()
        .add_message<KeyboardInput>()
        .add_message<MouseButtonInput>()
        .add_message<MouseWheel>()
        .add_systems(PreUpdate, system(apply_input).in_set(sets::Input));
    app.insert_resource(window::SdlInputHook{[](World& world, const SDL_Event& e, float factor) {
        return feed_window_event(world.init_resource<InputCollector>(), e, factor);
    }});
}

void apply_input(World& world) {
    auto& keys = *world.get_resource_mut_unmarked<ButtonInput<KeyCode>>();
    auto& buttons = *world.get_resource_mut_unmarked<ButtonInput<MouseButton>>();
    auto& scroll = *world.get_resource_mut_unmarked<AccumulatedMouseScroll>();
    // Stays null when no single primary window is found; the cursor result is then dropped.
    Entity window = Entity::null();
    std::optional<glm::vec2> cursor;
    {
        Query<Entity, const window::Window, With<window::PrimaryWindow>> windows(world, {});
        if (auto single = windows.single()) {
            window = std::get<0>(*single);
            // Seeds the cursor with the stored position, so a batch without cursor events leaves
            // it as it was.
            cursor = std::get<1>(*single).physical_cursor_position;
        }
    }
    const bool had_scroll = scroll.delta != glm::vec2(0.0f);
    auto frame = world.get_resource_mut_unmarked<InputCollector>()->apply(keys, buttons, scroll, cursor);
    if (frame.keyboard_changed) world.get_resource_mut<ButtonInput<KeyCode>>();
    if (!buttons.get_just_pressed().empty() || !buttons.get_just_released().empty())
        world.get_resource_mut<ButtonInput<MouseButton>>();
    // A return to zero is a change too: after a delta of 1.5, the next idle frame is still marked,
    // the one after is not.
    if (had_scroll || scroll.delta != glm::vec2(0.0f)) world.get_resource_mut<AccumulatedMouseScroll>();
    if (frame.cursor_changed && !window.is_null()) world.get_mut<window::Window>(window)->physical_cursor_position = cursor;
    for (auto& k : frame.keys) world.write_message(std::move(k));
    for (auto& b : frame.buttons) world.write_message(b);
    for (auto& w : frame.wheels) world.write_message(w);
}

}  // namespace engine::input
