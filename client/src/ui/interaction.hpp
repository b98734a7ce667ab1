#pragma once
// Pointer behaviour of the kit's widgets: hover and press colours, focus on click, the back and
// settings actions, and wheel scrolling of a hovered list.

#include <algorithm>
#include <cstdint>

#include "client/assets/mod.hpp"
#include "client/assets/theme.hpp"
#include "client/ui/mod.hpp"
#include "engine/app/state.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/input/input.hpp"

namespace client::ui {

void hover_over(engine::On<Pointer<Over>> ev, engine::Res<Theme> theme,
                engine::Query<engine::Mut<BackgroundColor>, engine::With<HoverEffect>> q);
void hover_out(engine::On<Pointer<Out>> ev, engine::Query<engine::Mut<BackgroundColor>, const HoverEffect> q);
void acquire_focus_on_click(engine::On<Pointer<Click>> ev, engine::Commands commands,
                            engine::OptRes<FocusElement> focus, engine::Res<assets::ThemeAssets> themes,
                            engine::Res<engine::Assets<Theme>> theme_store, engine::Res<assets::AudioAssets> audio,
                            engine::Query<engine::Mut<BorderColor>, engine::With<FocusOrder>> borders);
void button_pressed(engine::On<Pointer<Press>> ev, engine::Res<Theme> theme,
                    engine::Query<engine::Mut<BackgroundColor>, engine::With<Button>> q);
void button_released(engine::On<Pointer<Release>> ev, engine::Query<engine::Mut<BackgroundColor>, engine::With<Button>> q);
void back_clicked(engine::On<Pointer<Click>> ev, engine::Commands commands, engine::Query<const BackAction> q,
                  engine::Res<assets::AudioAssets> audio,
                  engine::NextState<game_state::GameState> next);
void back_applied(engine::On<KeyEvent> ev, engine::Commands commands, engine::Query<const BackAction> q,
                  engine::Res<assets::AudioAssets> audio,
                  engine::NextState<game_state::GameState> next);
void settings_clicked(engine::On<Pointer<Click>> ev, engine::Commands commands, engine::Query<const OpenSettings> q,
                      engine::Res<assets::AudioAssets> audio,
                      engine::NextState<game_state::GameState> next);
void settings_applied(engine::On<KeyEvent> ev, engine::Commands commands, engine::Query<const OpenSettings> q,
                      engine::Res<assets::AudioAssets> audio,
                      engine::NextState<game_state::GameState> next);

// Plays the click sound once on the effects channel at volume 1.
void play_click(engine::Commands& commands, const assets::AudioAssets& audio);

// Sets all four sides to `color` when any side differs.
void set_border(engine::Mut<BorderColor>& border, Color color);

// hover_over, hover_out and acquire_focus_on_click.
engine::EntityCommands& add_hover_observers(engine::EntityCommands& entity);
// BackAction (replacing any) with back_clicked and back_applied.
engine::EntityCommands& add_back_action(engine::EntityCommands& entity, std::uint8_t target);

// Wheel pixels per line.
inline constexpr float scroll_line_height = 40.0F;

// Scrolls every hovered node with marker T by the frame's vertical wheel amount.
template <class T>
void scroll_list(engine::Res<engine::input::AccumulatedMouseScroll> scroll,
                 engine::Query<engine::Mut<ScrollPosition>, const Hovered, engine::With<T>> lists) {
    float dy = scroll->delta.y;
    if (dy == 0.0F) return;
    if (scroll->unit == engine::input::MouseScrollUnit::Line) dy *= scroll_line_height;
    for (auto [pos, hovered] : lists) {
        if (!hovered.value) continue;
        pos.get_mut().y = std::max(0.0F, pos->y - dy);
    }
}

}  // namespace client::ui
