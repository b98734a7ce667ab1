/*
 * Shows the screens of the login flow and moves between them by game state. Entering a state
 * spawns one root node with a marker type and hangs the controls under it; leaving the state
 * despawns that root by the same marker. The button observers, one for a click and one for the
 * Enter key, end in a shared helper per action that plays the click sound and requests the next
 * state. The two forms also copy their field texts into the LoginCredentials resource before they
 * request SignIn or Register, and both of those states show the connecting text.
 */
#include "client/ecs/login/screens.hpp"

#include "client/ecs/audio.hpp"
#include "client/ui/interaction.hpp"
#include "client/ui/widgets.hpp"
#include "engine/log/log.hpp"

namespace client::ecs::login {

namespace {

using engine::Commands;
using engine::Entity;
using engine::On;
using engine::Query;
using engine::Res;
using engine::ui::Click;
using engine::ui::Pointer;
using game_state::GameState;
using lobby::EditText;
using lobby::FieldRule;

constexpr const char* kTarget = "client::ecs::login";

// One style serves button captions, form labels and the connecting text, so a change of the size
// here alters all three.
ui::LabelStyle caption_style(const assets::FontAssets& fonts, const ui::Theme& theme) {
    return {ui::text_font(fonts.orbitron, 20.0F), ui::TextColor{ui::color(theme.text_color)}, ui::centered()};
}

// The audio assets are optional: without them the click is silent and the caller still goes on to
// its state change.
void play(Commands& commands, const engine::OptRes<assets::AudioAssets>& audio) {
    if (audio) ui::play_click(commands, *audio);
}

// Each key observer asks this before it acts, so a key other than Enter starts no action.
bool is_enter(const ui::KeyEvent& ev) { return ev.key == engine::input::KeyCode::Enter; }

// A text button with its caption and the kit's pointer observers.
engine::EntityCommands spawn_button(engine::ChildBuilder& parent, const assets::FontAssets& fonts,
                                    const ui::Theme& theme, const std::string& caption, std::uint8_t focus_order) {
    // The caller picks focus_order to follow the controls already on its screen: 1 and 2 for the
    // buttons of the first screen, 3 after two edit fields, 4 after three.
    auto button = parent.spawn(ui::text_button(theme), ui::FocusOrder{focus_order});
    ui::add_hover_observers(button).observe(ui::button_released).observe(ui::button_pressed);
    const auto style = caption_style(fonts, theme);
    // The lambda holds caption and style by reference, so it has to run before this function
    // returns.
    button.with_children([&](engine::ChildBuilder& b) { b.spawn(ui::label(caption, style)); });
    // The caller gets the entity back to attach the observers that carry the button's real action.
    return button;
}

// Runs on leaving a state, with the root's marker type as template argument, so one body serves
// all four kinds of root.
template <class Marker>
void despawn_root(Commands commands, Query<Entity, engine::With<Marker>> roots) {
    // Focus is dropped even when no root is found, so a focus held on the old screen does not
    // carry over to the next.
    commands.remove_resource<ui::FocusElement>();
    // single() yields a row only for exactly one match. A state entered without fonts or theme has
    // no root, and then nothing is despawned.
    if (auto root = roots.single()) commands.entity(std::get<0>(*root)).despawn();
}

// ---- pre-authentication

void go_sign_in(Commands& commands, const engine::OptRes<assets::AudioAssets>& audio,
                engine::NextState<GameState>& next) {
    // The click and the key observer both come through here, so the two ways to activate the
    // button cannot drift apart.
    play(commands, audio);
    next.set(GameState::SignInCredentials);
}
void go_register(Commands& commands, const engine::OptRes<assets::AudioAssets>& audio,
                 engine::NextState<GameState>& next) {
    play(commands, audio);
    next.set(GameState::RegisterCredentials);
}

// The event parameter stays unnamed because the call itself says that the button was clicked. The
// other parameters arrive by value and go on to the helper by reference.
void signin_clicked(On<Pointer<Click>>, Commands commands, engine::OptRes<assets::AudioAssets> audio,
                    engine::NextState<GameState> next) {
    go_sign_in(commands, audio, next);
}
void signin_applied(On<ui::KeyEvent> ev, Commands commands, engine::OptRes<assets::AudioAssets> audio,
                    engine::NextState<GameState> next) {
    engine::log::info(kTarget, "trigger: {}", ui::debug_string(ev.event()));
    if (is_enter(ev.event())) go_sign_in(commands, audio, next);
}
void preauth_register_clicked(On<Pointer<Click>>, Commands commands, engine::OptRes<assets::AudioAssets> audio,
                              engine::NextState<GameState> next) {
    go_register(commands, audio, next);
}
void preauth_register_applied(On<ui::KeyEvent> ev, Commands commands, engine::OptRes<assets::AudioAssets> audio,
                              engine::NextState<GameState> next) {
    if (is_enter(ev.event())) go_register(commands, audio, next);
}

void spawn_preauth(Commands commands, Res<assets::FontAssets> fonts, Res<ui::Theme> theme) {
    commands.spawn(ui::ui_layout(engine::ui::FlexDirection::Column), preauth_ui::PreLoginUi{})
        .with_children([&](engine::ChildBuilder& root) {
            auto back = ui::back_button(root, fonts->orbitron, *theme, "Exit");
            // No screen comes before this one, so its back button gets the quit action, while the
            // two forms pass the number of a state instead.
            ui::add_back_action(back, ui::BackAction::quit);
            // Each settings button is given the state of the screen it sits on; a copy of this
            // line on another screen needs that argument changed.
            ui::spawn_settings_button(root, fonts->orbitron, *theme, GameState::PreAuthentication);
            spawn_button(root, *fonts, *theme, "Sign in", 1).observe(signin_clicked).observe(signin_applied);
            spawn_button(root, *fonts, *theme, "Register", 2)
                .observe(preauth_register_clicked)
                .observe(preauth_register_applied);
        });
}

// ---- sign-in

void do_login(Commands& commands, Query<const EditText, engine::With<UserNameEdit>>& names,
              Query<const EditText, engine::With<PasswordEdit>>& passwords,
              engine::ResMut<resources::LoginCredentials>& credentials,
              const engine::OptRes<assets::AudioAssets>& audio, engine::NextState<GameState>& next) {
    auto name = names.single();
    auto password = passwords.single();
    // A missing field, or two of the same kind, ends the login before credentials, sound or state
    // are touched. The registration form uses the UserNameEdit and PasswordEdit markers too, so
    // single() depends on that form having been despawned on exit.
    if (!name || !password) return;
    // Both texts are stored before SignIn is requested, so that state starts with what this form
    // held. An empty text is copied like any other.
    auto& c = credentials.get_mut();
    c.username = std::get<0>(*name).value;
    c.password = std::get<0>(*password).value;
    play(commands, audio);
    next.set(GameState::SignIn);
}

void login_applied(On<ui::KeyEvent> ev, Commands commands, Query<const EditText, engine::With<UserNameEdit>> names,
                   Query<const EditText, engine::With<PasswordEdit>> passwords,
                   engine::ResMut<resources::LoginCredentials> credentials, engine::OptRes<assets::AudioAssets> audio,
                   engine::NextState<GameState> next) {
    if (is_enter(ev.event())) do_login(commands, names, passwords, credentials, audio, next);
}

void spawn_form_labels(engine::ChildBuilder& root, const ui::LabelStyle& style, const char* text) {
    root.spawn(ui::label(text, style));
}

// The edit fields take focus orders 1 and 2 and the button 3, in the order they are spawned. The
// marker passed last to each field is what the queries of do_login look for, so a field without it
// would block the login.
void spawn_signin(Commands commands, Res<assets::FontAssets> fonts, Res<ui::Theme> theme) {
    const auto style = caption_style(*fonts, *theme);
    commands.spawn(ui::ui_layout(engine::ui::FlexDirection::Column), signin_ui::SignInUi{})
        .with_children([&](engine::ChildBuilder& root) {
            auto back = ui::back_button(root, fonts->orbitron, *theme, "Back");
            // A back action is stored as a small number, hence the cast of the target state. Going
            // back leaves this state, and its exit system then removes the form.
            ui::add_back_action(back, static_cast<std::uint8_t>(GameState::PreAuthentication));
            ui::spawn_settings_button(root, fonts->orbitron, *theme, GameState::SignInCredentials);
            spawn_form_labels(root, style, "Username");
            lobby::spawn_edit_field<FieldRule::UserName>(root, *fonts, *theme, 1, UserNameEdit{});
            spawn_form_labels(root, style, "Password");
            lobby::spawn_edit_field<FieldRule::Password>(root, *fonts, *theme, 2, PasswordEdit{});
            // Unlike the buttons of the first screen, the submit buttons of both forms carry
            // ActivateOnEnter and a marker of their own. login_clicked can be named here, ahead of
            // its definition, because the header declares it.
            spawn_button(root, *fonts, *theme, "Login", 3)
                .insert(signin_ui::SignInButton{}, ui::ActivateOnEnter{})
                .observe(login_clicked)
                .observe(login_applied);
        });
}

// ---- registration

void do_register(Commands& commands, Query<const EditText, engine::With<UserNameEdit>>& names,
                 Query<const EditText, engine::With<PasswordEdit>>& passwords,
                 Query<const EditText, engine::With<PasswordRepeat>>& repeats,
                 engine::ResMut<resources::LoginCredentials>& credentials,
                 const engine::OptRes<assets::AudioAssets>& audio, engine::NextState<GameState>& next) {
    auto name = names.single();
    auto password = passwords.single();
    auto repeat = repeats.single();
    // All three fields must exist exactly once, otherwise nothing happens.
    if (!name || !password || !repeat) return;
    // The two texts must be equal character for character, so "Abc" and "abc" count as different.
    // A mismatch leaves the form open and the stored credentials as they were, and plays no sound.
    if (std::get<0>(*password).value != std::get<0>(*repeat).value) {
        engine::log::warn(kTarget, "Passwords do not match");
        return;
    }
    // The repeated text serves the comparison only. What is stored has the same shape as in
    // do_login; the Register state is what tells a registration from a login.
    auto& c = credentials.get_mut();
    c.username = std::get<0>(*name).value;
    c.password = std::get<0>(*password).value;
    play(commands, audio);
    next.set(GameState::Register);
}

void register_clicked(On<Pointer<Click>>, Commands commands, Query<const EditText, engine::With<UserNameEdit>> names,
                      Query<const EditText, engine::With<PasswordEdit>> passwords,
                      Query<const EditText, engine::With<PasswordRepeat>> repeats,
                      engine::ResMut<resources::LoginCredentials> credentials,
                      engine::OptRes<assets::AudioAssets> audio, engine::NextState<GameState> next) {
    do_register(commands, names, passwords, repeats, credentials, audio, next);
}
void register_applied(On<ui::KeyEvent> ev, Commands commands, Query<const EditText, engine::With<UserNameEdit>> names,
                      Query<const EditText, engine::With<PasswordEdit>> passwords,
                      Query<const EditText, engine::With<PasswordRepeat>> repeats,
                      engine::ResMut<resources::LoginCredentials> credentials,
                      engine::OptRes<assets::AudioAssets> audio, engine::NextState<GameState> next) {
    if (is_enter(ev.event())) do_register(commands, names, passwords, repeats, credentials, audio, next);
}

// Follows the sign-in form with one more field, which moves the button to focus order 4. The
// repeat field needs its own marker, since a second PasswordEdit would make single() fail in
// do_register.
void spawn_register(Commands commands, Res<assets::FontAssets> fonts, Res<ui::Theme> theme) {
    const auto style = caption_style(*fonts, *theme);
    commands.spawn(ui::ui_layout(engine::ui::FlexDirection::Column), register_ui::RegisterUi{})
        .with_children([&](engine::ChildBuilder& root) {
            auto back = ui::back_button(root, fonts->orbitron, *theme, "Back");
            ui::add_back_action(back, static_cast<std::uint8_t>(GameState::PreAuthentication));
            ui::spawn_settings_button(root, fonts->orbitron, *theme, GameState::RegisterCredentials);
            spawn_form_labels(root, style, "Username");
            lobby::spawn_edit_field<FieldRule::UserName>(root, *fonts, *theme, 1, UserNameEdit{});
            spawn_form_labels(root, style, "Password");
            lobby::spawn_edit_field<FieldRule::Password>(root, *fonts, *theme, 2, PasswordEdit{});
            spawn_form_labels(root, style, "Password (again)");
            lobby::spawn_edit_field<FieldRule::Password>(root, *fonts, *theme, 3, PasswordRepeat{});
            spawn_button(root, *fonts, *theme, "Register", 4)
                .insert(register_ui::RegisterButton{}, ui::ActivateOnEnter{})
                .observe(register_clicked)
                .observe(register_applied);
        });
}

// ---- connecting

void spawn_connect(Commands commands, Res<assets::FontAssets> fonts, Res<ui::Theme> theme) {
    // This screen has no controls, so it stays until something other than its own nodes changes
    // the state.
    const auto style = caption_style(*fonts, *theme);
    commands.spawn(ui::ui_layout(engine::ui::FlexDirection::Column), connect_ui::ConnectUi{})
        .with_children([&](engine::ChildBuilder& root) { root.spawn(ui::label("Connecting...", style)); });
}

}  // namespace

// Stands outside the anonymous namespace because the header declares it. The signature has to
// match that declaration, or spawn_signin would refer to a function that is never defined.
void login_clicked(On<Pointer<Click>>, Commands commands, Query<const EditText, engine::With<UserNameEdit>> names,
                   Query<const EditText, engine::With<PasswordEdit>> passwords,
                   engine::ResMut<resources::LoginCredentials> credentials, engine::OptRes<assets::AudioAssets> audio,
                   engine::NextState<GameState> next) {
    do_login(commands, names, passwords, credentials, audio, next);
}

void add_login_screens(engine::App& app) {
    using engine::OnEnter;
    using engine::OnExit;
    using engine::system;
    // The screens need the loaded fonts and theme; without them (a bare test app) they stay away.
    const auto ready = [] {
        // Each call of ready() builds a separate condition for one registration. Only the spawning
        // systems are gated; the exit systems run in any case and cope with a missing root.
        return engine::Condition(engine::resource_exists<assets::FontAssets>) &&
               engine::Condition(engine::resource_exists<ui::Theme>);
    };
    // Every entry system needs an exit system with the same root type, or its screen would stay on
    // top of the next one. SignIn and Register share ConnectUi, so each of them registers both the
    // spawn and the despawn.
    app.add_systems(OnEnter{GameState::PreAuthentication}, system(spawn_preauth).run_if(ready()))
        .add_systems(OnExit{GameState::PreAuthentication}, despawn_root<preauth_ui::PreLoginUi>)
        .add_systems(OnEnter{GameState::SignInCredentials}, system(spawn_signin).run_if(ready()))
        .add_systems(OnExit{GameState::SignInCredentials}, despawn_root<signin_ui::SignInUi>)
        .add_systems(OnEnter{GameState::RegisterCredentials}, system(spawn_register).run_if(ready()))
        .add_systems(OnExit{GameState::RegisterCredentials}, despawn_root<register_ui::RegisterUi>)
        .add_systems(OnEnter{GameState::SignIn}, system(spawn_connect).run_if(ready()))
        .add_systems(OnEnter{GameState::Register}, system(spawn_connect).run_if(ready()))
        .add_systems(OnExit{GameState::SignIn}, despawn_root<connect_ui::ConnectUi>)
        .add_systems(OnExit{GameState::Register}, despawn_root<connect_ui::ConnectUi>);
}

}  // namespace client::ecs::login
