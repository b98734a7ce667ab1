/*
 * Holds the observers that react to pointer and key events on widgets. Each looks up the event's
 * element in a query and does nothing if the needed component is absent. Clicks and the Enter key
 * share apply_back and apply_settings, so both routes give the same sound and state change. The
 * add_ functions attach the observers to an entity being spawned or edited.
 */
#include "client/ui/interaction.hpp"

#include "client/ecs/audio.hpp"
#include "engine/app/app.hpp"
#include "engine/log/log.hpp"

namespace client::ui {

using engine::Commands;
using engine::Mut;
using engine::On;
using engine::Query;
using engine::Res;
using game_state::GameState;

void play_click(Commands& commands, const assets::AudioAssets& audio) {
    ecs::audio::play_sound(commands, audio.ui_quirky, 1.0F);
}

void set_border(Mut<BorderColor>& border, Color color) { border.set_if_neq(BorderColor::all(color)); }

// Only the background changes here; the colour to return to stays in HoverEffect, where hover_out
// reads it.
void hover_over(On<Pointer<Over>> ev, Res<Theme> theme, Query<Mut<BackgroundColor>, engine::With<HoverEffect>> q) {
    if (auto row = q.get(ev.target())) {
        auto& [bg] = *row;
        bg.set_if_neq(BackgroundColor{color(theme->hover_background_color)});
    }
}

void hover_out(On<Pointer<Out>> ev, Query<Mut<BackgroundColor>, const HoverEffect> q) {
    if (auto row = q.get(ev.target())) {
        auto& [bg, hover] = *row;
        bg.set_if_neq(BackgroundColor{hover.color});
    }
}

void acquire_focus_on_click(On<Pointer<Click>> ev, Commands commands, engine::OptRes<FocusElement> focus,
                            Res<assets::ThemeAssets> themes, Res<engine::Assets<Theme>> theme_store,
                            Res<assets::AudioAssets> audio, Query<Mut<BorderColor>, engine::With<FocusOrder>> borders) {
    const Theme* theme = theme_store->get(themes->default_theme.id());
    if (!theme) engine::log::fatal("Missing default theme");
    const engine::Entity clicked = ev.target();
    // Clicking the focused element again does nothing, not even play the sound.
    if (focus && focus->entity == clicked) return;
    if (focus) {
        // The old element gets back the top colour saved when it took the focus, applied to all
        // four sides.
        if (auto old = borders.get(focus->entity)) set_border(std::get<0>(*old), focus->border_color);
    }
    auto row = borders.get(clicked);
    if (!row) return;
    auto& [border] = *row;
    play_click(commands, *audio);
    // The top colour must be read before set_border overwrites it; otherwise the focus colour
    // would be saved and later restored as the original.
    commands.insert_resource(FocusElement{clicked, border->top});
    set_border(border, color(theme->focus_color));
}

void button_pressed(On<Pointer<Press>> ev, Res<Theme> theme, Query<Mut<BackgroundColor>, engine::With<Button>> q) {
    if (auto row = q.get(ev.target())) std::get<0>(*row).set_if_neq(BackgroundColor{color(theme->button_pressed_color)});
}

// Goes to transparent whatever the HoverEffect colour is, and does not consult the theme.
void button_released(On<Pointer<Release>> ev, Query<Mut<BackgroundColor>, engine::With<Button>> q) {
    if (auto row = q.get(ev.target())) std::get<0>(*row).set_if_neq(BackgroundColor{transparent});
}

namespace {

// Takes the element as a parameter because a click and a key event carry it differently. The sound
// is played for any element with a BackAction, before the target is examined.
void apply_back(engine::Entity element, Commands& commands, const Query<const BackAction>& q,
                const assets::AudioAssets& audio, const engine::NextState<GameState>& next) {
    auto row = q.get(element);
    if (!row) return;
    const BackAction& action = std::get<0>(*row);
    play_click(commands, audio);
    // `quit` is tested first, as 255 is a marker and not a state index. A target of 2 leads to
    // PreAuthentication; an index that yields no state changes nothing.
    if (action.target == BackAction::quit) {
        commands.write_message(engine::AppExit::success());
    } else if (auto state = engine::variant_from_index<GameState>(action.target)) {
        next.set(*state);
    }
}

void apply_settings(engine::Entity element, Commands& commands, const Query<const OpenSettings>& q,
                    const assets::AudioAssets& audio, const engine::NextState<GameState>& next) {
    auto row = q.get(element);
    if (!row) return;
    play_click(commands, audio);
    // Records where the settings screen has to return to, since the state change itself does not
    // carry the origin.
    commands.insert_resource(SettingsOrigin{std::get<0>(*row).origin});
    next.set(GameState::Settings);
}

// Looks at the key alone. Callers reject Alt and Ctrl themselves, while Shift+Enter still counts.
bool is_plain_enter(const KeyEvent& ev) { return ev.key == engine::input::KeyCode::Enter; }

}  // namespace

void back_clicked(On<Pointer<Click>> ev, Commands commands, Query<const BackAction> q, Res<assets::AudioAssets> audio,
                  engine::NextState<GameState> next) {
    apply_back(ev.target(), commands, q, *audio, next);
}

void back_applied(On<KeyEvent> ev, Commands commands, Query<const BackAction> q, Res<assets::AudioAssets> audio,
                  engine::NextState<GameState> next) {
    // Alt+Enter belongs to the window mode and Ctrl combinations to the shell, not to buttons.
    if (!is_plain_enter(ev.event()) || ev->alt || ev->ctrl) return;
    // The element comes from the event's own field here, not from the observer's target as with a
    // click.
    apply_back(ev->entity, commands, q, *audio, next);
}

void settings_clicked(On<Pointer<Click>> ev, Commands commands, Query<const OpenSettings> q,
                      Res<assets::AudioAssets> audio, engine::NextState<GameState> next) {
    apply_settings(ev.target(), commands, q, *audio, next);
}

void settings_applied(On<KeyEvent> ev, Commands commands, Query<const OpenSettings> q, Res<assets::AudioAssets> audio,
                      engine::NextState<GameState> next) {
    // Uses the same modifier rule as back_applied, so both kinds of button answer to the same
    // keys.
    if (!is_plain_enter(ev.event()) || ev->alt || ev->ctrl) return;
    apply_settings(ev->entity, commands, q, *audio, next);
}

// The three observers rely on HoverEffect and FocusOrder, which are not inserted here; without
// them the handlers find no row.
engine::EntityCommands& add_hover_observers(engine::EntityCommands& entity) {
    return entity.observe(hover_over).observe(hover_out).observe(acquire_focus_on_click);
}

engine::EntityCommands& add_back_action(engine::EntityCommands& entity, std::uint8_t target) {
    // The target is read from the component when the event arrives, so replacing BackAction later
    // redirects the button without new observers. Hover and focus behaviour needs
    // add_hover_observers as well.
    return entity.insert(BackAction{target}).observe(back_clicked).observe(back_applied);
}

}  // namespace client::ui
