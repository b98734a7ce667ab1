/*
 * Builds the lobby list, the create, password and current-lobby screens, and turns clicks, Enter
 * and slider changes into requests to the lobby service. Each screen is one marked root, spawned
 * when its state is entered and despawned when it is left, as wired in add_lobby_screens. Input
 * handlers write LobbyContext first, then send the request and switch to an Await state, which the
 * answer ends. The list rows and the lobby content are rebuilt whole whenever Lobbies or
 * LobbyContext changes, so nothing may keep the entities inside them. Changes of the lobby's
 * settings go through SettingsChange::apply, which alone decides whether they are sent.
 */
#include "client/ecs/lobby/screens.hpp"

#include <algorithm>
#include <cmath>

#include "client/ecs/lobby/edit_fields.hpp"
#include "client/ecs/lobby/polling.hpp"
#include "client/ui/interaction.hpp"
#include "client/ui/slider.hpp"
#include "client/ui/widgets.hpp"
#include "engine/config/unicode.hpp"
#include "engine/input/input.hpp"

namespace client::ecs::lobby {

namespace {

using engine::Commands;
using engine::Entity;
using engine::On;
using engine::OptRes;
using engine::Query;
using engine::Res;
using engine::ResMut;
using engine::With;
using engine::ui::Click;
using engine::ui::Pointer;
using engine::ui::Val;
using resources::ApplicationConfiguration;
using resources::LobbyContext;
using resources::LobbyToken;
using resources::OwnUserId;

// Returned by value, so a caller can recolour its copy, as spawn_setting_choice does for choices
// that cannot be picked.
ui::LabelStyle text_style(const assets::FontAssets& fonts, const ui::Theme& theme) {
    return {ui::text_font(fonts.orbitron, 20.0F), ui::TextColor{ui::color(theme.text_color)}, ui::centered()};
}
// Null stands for audio that is not loaded, and play then stays silent. The pointer refers to the
// resource and is meant only for the running system.
const assets::AudioAssets* audio_ptr(const OptRes<assets::AudioAssets>& audio) {
    return audio ? &audio.get() : nullptr;
}
// The key observers receive key events of other keys too, so each one checks this before acting.
bool is_enter(const ui::KeyEvent& ev) { return ev.key == engine::input::KeyCode::Enter; }
void play(Commands& commands, const assets::AudioAssets* audio) {
    if (audio) ui::play_click(commands, *audio);
}
ServiceAccess access_of(const ApplicationConfiguration& config, const LobbyToken& token) {
    return {config.lobby_base_url, token.value};
}

// Adds the kit's hover, release and press observers and returns the entity's commands, so that the
// caller can chain its own markers and observers. The focus order counts within one screen: on the
// create and password screens the edit field has 1 and the button 2.
engine::EntityCommands spawn_button(engine::ChildBuilder& parent, const assets::FontAssets& fonts,
                                    const ui::Theme& theme, const std::string& caption, std::uint8_t focus_order) {
    auto button = parent.spawn(ui::text_button(theme), ui::FocusOrder{focus_order});
    ui::add_hover_observers(button).observe(ui::button_released).observe(ui::button_pressed);
    const auto style = text_style(fonts, theme);
    button.with_children([&](engine::ChildBuilder& b) { b.spawn(ui::label(caption, style)); });
    return button;
}

// The marker selects which screen's root goes; its children go with it. The focus is dropped too,
// because it may name an entity of that screen. If the screen was never spawned, single() finds
// nothing and only the focus is removed.
template <class Marker>
void despawn_root(Commands commands, Query<Entity, With<Marker>> roots) {
    commands.remove_resource<ui::FocusElement>();
    if (auto root = roots.single()) commands.entity(std::get<0>(*root)).despawn();
}

// Callers change the returned copy further, as the player list does to make itself scroll.
engine::ui::Node column(Val width) {
    engine::ui::Node n;
    n.width = width;
    n.flex_direction = engine::ui::FlexDirection::Column;
    n.align_items = engine::ui::AlignItems::Center;
    n.padding = engine::ui::UiRect::all(Val::px(10));
    return n;
}

// ---- lobby list
}  // namespace

namespace lobbies_ui {
// For a locked, running lobby "Alpha" with 3 players that belongs to the user, the result is
// "Alpha (3 players, locked, active, yours)". The last two parts appear only when they apply.
std::string row_text(const Lobby& l, const Uuid& own_id) {
    std::string text = l.name + " (" + std::to_string(l.players.size()) + " players, ";
    text += l.has_password ? "locked" : "open";
    if (l.is_active) text += ", active";
    if (l.owner_id == own_id) text += ", yours";
    return text + ")";
}
}  // namespace lobbies_ui

namespace {

namespace lobbies {
using namespace lobbies_ui;

// The mouse and the keyboard reach the same button through separate observers: the click needs no
// event data, while the key path lets only Enter through.
void create_lobby_clicked(On<Pointer<Click>>, engine::NextState<GameState> next) { next.set(GameState::CreateLobby); }
void create_lobby_applied(On<ui::KeyEvent> ev, engine::NextState<GameState> next) {
    if (is_enter(ev.event())) next.set(GameState::CreateLobby);
}

// One observer serves all rows, so the clicked lobby is found through the LobbyRow of the event's
// target. An open lobby is joined at once; a locked one leads to the password screen first.
void lobby_clicked(On<Pointer<Click>> ev, Commands commands, Query<const LobbyRow> rows,
                   Res<resources::Lobbies> lobbies, ResMut<LobbyContext> context, ResMut<PendingRequest> pending,
                   Res<ApplicationConfiguration> config, Res<LobbyToken> token, Requests requests,
                   OptRes<assets::AudioAssets> audio, engine::NextState<GameState> next) {
    play(commands, audio_ptr(audio));
    auto row = rows.get(ev.target());
    if (!row) return;
    const Uuid id = std::get<0>(*row).lobby_id;
    // The row holds only the id, so the rest is looked up in the current list. A lobby that is no
    // longer listed makes the click do nothing.
    auto it = std::find_if(lobbies->lobbies.begin(), lobbies->lobbies.end(),
                           [&](const Lobby& l) { return l.lobby_id == id; });
    if (it == lobbies->lobbies.end()) return;
    // The id and name are stored before either branch: do_join reads the id after the password is
    // typed, and on_join refuses to enter a lobby when no id is set.
    auto& c = context.get_mut();
    c.lobby_id = id;
    c.name = it->name;
    if (it->has_password) {
        next.set(GameState::JoinLobbyPassword);
        return;
    }
    request_join(requests, access_of(*config, *token), pending.get_mut(), commands, c, id, std::nullopt);
    next.set(GameState::AwaitJoinLobby);
}

// The list container is spawned empty. refresh_rows is chained behind this system on entry and
// fills it.
void spawn_ui(Commands commands, Res<assets::FontAssets> fonts, Res<ui::Theme> theme) {
    const auto style = text_style(*fonts, *theme);
    commands.spawn(ui::ui_layout(engine::ui::FlexDirection::Column), LobbiesUi{})
        .with_children([&](engine::ChildBuilder& root) {
            // This is the first lobby screen, so its back button quits instead of naming a state
            // to return to.
            auto back = ui::back_button(root, fonts->orbitron, *theme, "Exit");
            ui::add_back_action(back, ui::BackAction::quit);
            ui::spawn_settings_button(root, fonts->orbitron, *theme, GameState::ShowLobbies);
            root.spawn(ui::label("Lobbies", style));
            spawn_button(root, *fonts, *theme, "New Lobby", 1)
                .observe(create_lobby_clicked)
                .observe(create_lobby_applied);
            engine::ui::Node list;
            list.flex_direction = engine::ui::FlexDirection::Column;
            list.align_items = engine::ui::AlignItems::Center;
            root.spawn(list, LobbyList{}, engine::Name{"Lobby list"}, ui::ui_layers());
        });
}

// The observers of every row, made once and shared by all rows: a list of a thousand lobbies
// would otherwise make and destroy six thousand observer systems on each change.
struct RowObservers {
    engine::SharedObservers list;
};

// Rebuilds every row from Lobbies, both on entering the list and whenever the resource changes.
// Without a list container there is nothing to fill and it returns.
void refresh_rows(Commands commands, Res<resources::Lobbies> lobbies, OptRes<OwnUserId> own,
                  Res<assets::FontAssets> fonts, Res<ui::Theme> theme, Query<Entity, With<LobbyList>> lists,
                  engine::Local<RowObservers> observers) {
    auto list = lists.single();
    if (!list) return;
    // The shared list is empty only on the first run that gets here; it is kept in the system's
    // local state, so later rebuilds attach the same observers again.
    if (!observers->list) {
        // The kit's hover observers, then release, press and the row's own click, as on any button.
        observers->list = std::make_shared<const std::vector<engine::SharedObserver>>(std::vector{
            engine::shared_observer(ui::hover_over), engine::shared_observer(ui::hover_out),
            engine::shared_observer(ui::acquire_focus_on_click), engine::shared_observer(ui::button_released),
            engine::shared_observer(ui::button_pressed), engine::shared_observer(lobby_clicked)});
    }
    const Entity e = std::get<0>(*list);
    // Without an own id the nil id is compared instead, so a lobby with a real owner is not marked
    // as "yours".
    const Uuid own_id = own ? own->value : Uuid{};
    auto style = text_style(*fonts, *theme);
    // Only the children are despawned. The container itself stays, and with it the marker that the
    // next refresh searches for.
    commands.entity(e).despawn_descendants().with_children([&](engine::ChildBuilder& rows) {
        for (const Lobby& l : lobbies->lobbies) {
            auto row = rows.spawn(ui::text_button(*theme), LobbyRow{l.lobby_id});
            row.observe_shared(observers->list);
            row.with_children([&](engine::ChildBuilder& b) { b.spawn(ui::label(row_text(l, own_id), style)); });
        }
    });
}
}  // namespace lobbies

// ---- create

namespace create {
using namespace create_ui;

// Shared by the click and the Enter key. Without a name field, or with a name of nothing but white
// space, it returns before the click sound and sends nothing.
void do_create(Commands& commands, Query<const EditText, With<LobbyNameEdit>>& names, ResMut<LobbyContext>& context,
               ResMut<PendingRequest>& pending, const ApplicationConfiguration& config, const LobbyToken& token,
               Requests& requests, const assets::AudioAssets* audio, engine::NextState<GameState>& next) {
    auto name = names.single();
    if (!name) return;
    const std::string& typed = std::get<0>(*name).value;
    // Trimming is only for the test: "   " is rejected, while " Alpha " is sent with its spaces,
    // exactly as typed.
    if (engine::config::trim_white_space(typed).empty()) return;
    play(commands, audio);
    // Holds the name while the answer is awaited; a successful create replaces the whole context
    // with what the service returned.
    context.get_mut().name = typed;
    request_create(requests, access_of(config, token), pending.get_mut(), commands, typed, std::nullopt);
    next.set(GameState::AwaitCreateLobby);
}

// The observers only unpack their resources for do_create, so both ways of pressing the button
// follow the same rules.
void create_clicked(On<Pointer<Click>>, Commands commands, Query<const EditText, With<LobbyNameEdit>> names,
                    ResMut<LobbyContext> context, ResMut<PendingRequest> pending, Res<ApplicationConfiguration> config,
                    Res<LobbyToken> token, Requests requests, OptRes<assets::AudioAssets> audio,
                    engine::NextState<GameState> next) {
    do_create(commands, names, context, pending, *config, *token, requests, audio_ptr(audio), next);
}
void create_applied(On<ui::KeyEvent> ev, Commands commands, Query<const EditText, With<LobbyNameEdit>> names,
                    ResMut<LobbyContext> context, ResMut<PendingRequest> pending, Res<ApplicationConfiguration> config,
                    Res<LobbyToken> token, Requests requests, OptRes<assets::AudioAssets> audio,
                    engine::NextState<GameState> next) {
    if (is_enter(ev.event())) do_create(commands, names, context, pending, *config, *token, requests, audio_ptr(audio), next);
}

// Spawned afresh on each entry to the state, so the name field does not carry over the entity of
// an earlier visit.
void spawn_ui(Commands commands, Res<assets::FontAssets> fonts, Res<ui::Theme> theme) {
    const auto style = text_style(*fonts, *theme);
    commands.spawn(ui::ui_layout(engine::ui::FlexDirection::Column), CreateUi{})
        .with_children([&](engine::ChildBuilder& root) {
            auto back = ui::back_button(root, fonts->orbitron, *theme, "Back");
            // The back action takes the target state as a plain number, hence the cast.
            ui::add_back_action(back, static_cast<std::uint8_t>(GameState::ShowLobbies));
            root.spawn(ui::label("Create Lobby", style));
            root.spawn(ui::label("Lobby Name", style));
            spawn_edit_field<FieldRule::LobbyName>(root, *fonts, *theme, 1, LobbyNameEdit{});
            spawn_button(root, *fonts, *theme, "Create", 2)
                .insert(ui::ActivateOnEnter{})
                .observe(create_clicked)
                .observe(create_applied);
        });
}
}  // namespace create

// ---- join password

namespace join {
using namespace join_password_ui;

// Shared by the click and the Enter key. It relies on lobby_clicked having stored the lobby's id
// before the password screen opened.
void do_join(Commands& commands, Query<const EditText, With<JoinPassword>>& passwords, ResMut<LobbyContext>& context,
             ResMut<PendingRequest>& pending, const ApplicationConfiguration& config, const LobbyToken& token,
             Requests& requests, const assets::AudioAssets* audio, engine::NextState<GameState>& next) {
    play(commands, audio);
    // Without a lobby id there is nothing to join, so the player is sent back to choose one.
    if (!context->lobby_id) {
        next.set(GameState::ShowLobbies);
        return;
    }
    // An empty or missing field sends no password at all, rather than an empty one. The service
    // then decides, and a 403 comes back as the "wrong password or lobby full" message.
    std::optional<std::string> password;
    if (auto field = passwords.single(); field && !std::get<0>(*field).value.empty())
        password = std::get<0>(*field).value;
    // The id is copied first because request_join also receives the context for writing; a
    // reference into it could change during the call.
    const Uuid id = *context->lobby_id;
    request_join(requests, access_of(config, token), pending.get_mut(), commands, context.get_mut(), id, password);
    next.set(GameState::AwaitJoinLobby);
}

// The same pair of thin observers as on the create screen, here for do_join.
void join_clicked(On<Pointer<Click>>, Commands commands, Query<const EditText, With<JoinPassword>> passwords,
                  ResMut<LobbyContext> context, ResMut<PendingRequest> pending, Res<ApplicationConfiguration> config,
                  Res<LobbyToken> token, Requests requests, OptRes<assets::AudioAssets> audio,
                  engine::NextState<GameState> next) {
    do_join(commands, passwords, context, pending, *config, *token, requests, audio_ptr(audio), next);
}
void join_applied(On<ui::KeyEvent> ev, Commands commands, Query<const EditText, With<JoinPassword>> passwords,
                  ResMut<LobbyContext> context, ResMut<PendingRequest> pending, Res<ApplicationConfiguration> config,
                  Res<LobbyToken> token, Requests requests, OptRes<assets::AudioAssets> audio,
                  engine::NextState<GameState> next) {
    if (is_enter(ev.event())) do_join(commands, passwords, context, pending, *config, *token, requests, audio_ptr(audio), next);
}

// The lobby to join is not shown or passed here; do_join takes it from LobbyContext when the
// button is used.
void spawn_ui(Commands commands, Res<assets::FontAssets> fonts, Res<ui::Theme> theme) {
    const auto style = text_style(*fonts, *theme);
    commands.spawn(ui::ui_layout(engine::ui::FlexDirection::Column), JoinPasswordUi{})
        .with_children([&](engine::ChildBuilder& root) {
            auto back = ui::back_button(root, fonts->orbitron, *theme, "Back");
            ui::add_back_action(back, static_cast<std::uint8_t>(GameState::ShowLobbies));
            root.spawn(ui::label("Enter Lobby Password", style));
            spawn_edit_field<FieldRule::LobbyPassword>(root, *fonts, *theme, 1, JoinPassword{});
            spawn_button(root, *fonts, *theme, "Join", 2)
                .insert(ui::ActivateOnEnter{})
                .observe(join_clicked)
                .observe(join_applied);
        });
}
}  // namespace join

// ---- in lobby

namespace in_lobby {
using namespace in_lobby_ui;

// Gathers what SettingsChange::apply needs from an observer's parameters. Callers apply the result
// in the same statement, while those parameters are still alive.
in_lobby_ui::SettingsChange make_change(Requests& requests, Commands& commands, const assets::AudioAssets* audio,
                                        const ApplicationConfiguration& config, const LobbyToken& token,
                                        const OwnUserId& own, ResMut<LobbyContext>& context,
                                        ResMut<PendingRequest>& pending) {
    return {requests, commands, audio, config, token, own, context, pending};
}

// Serves both the team and the mode choices. The kind tells how to read the value: for Teams it is
// the number of teams, for Mode 1 is Tournament and anything else Playground.
void choice_clicked(On<Pointer<Click>> ev, Query<const SettingChoice> choices, Commands commands, Requests requests,
                    OptRes<assets::AudioAssets> audio, Res<ApplicationConfiguration> config, Res<LobbyToken> token,
                    Res<OwnUserId> own, ResMut<LobbyContext> context, ResMut<PendingRequest> pending) {
    auto choice = choices.get(ev.target());
    if (!choice) return;
    const SettingChoice& c = std::get<0>(*choice);
    // Works on a copy, so the context is not written until apply has accepted the change. The
    // other settings travel along unchanged.
    LobbySettings s = context->settings;
    if (c.kind == SettingChoice::Kind::Teams) s.teams = c.value;
    else s.mode = c.value == 1 ? LobbyMode::Tournament : LobbyMode::Playground;
    make_change(requests, commands, audio_ptr(audio), *config, *token, *own, context, pending).apply(s);
}

// Added to the dialog's choices beside choice_clicked. Keeping it separate means the dialog also
// closes when the mode already in force is picked, where apply does nothing.
void close_mode_dialog_on_choice(On<Pointer<Click>>, Query<Entity, With<ModeDialog>> dialogs, Commands commands) {
    if (auto d = dialogs.single()) commands.entity(std::get<0>(*d)).despawn();
}
// Clicks on the panel and its children bubble up to the backdrop. Only a click that started on the
// backdrop itself may close the dialog, or every click on the panel would.
void close_mode_dialog_on_backdrop_click(On<Pointer<Click>> ev, Query<Entity, With<ModeDialog>> dialogs,
                                         Commands commands) {
    auto d = dialogs.single();
    if (d && ev.original_target() == std::get<0>(*d)) commands.entity(std::get<0>(*d)).despawn();
}

// Makes one choice for the team row or the mode dialog. It returns the entity's id so that the
// dialog can add its closing observer.
Entity spawn_setting_choice(engine::ChildBuilder& parent, const ui::Theme& theme, const ui::LabelStyle& style,
                            SettingChoice choice, const LobbySettings& current, bool is_editable, bool in_dialog) {
    // With 4 teams set, the choice {Teams, 4} is selected and {Teams, 2} is not. For Mode the
    // enum's number is compared, so LobbyMode's numbers must agree with the 1 for Tournament used
    // in choice_clicked and in the caption below.
    const bool selected = choice.kind == SettingChoice::Kind::Teams
                              ? current.teams == choice.value
                              : static_cast<std::uint8_t>(current.mode) == choice.value;
    // Unpacks the standard button to restyle its layout and replace its border, background and
    // hover colours. The names must follow the order and number of the bundle's parts.
    auto [node, button, border, background, hover, name, layers] = ui::text_button(theme);
    // In the dialog a choice fills the panel's width; in the team row it takes a fixed share of
    // the window, so that the choices stand side by side.
    node.width = in_dialog ? Val::percent(100) : Val::vw(9);
    node.min_height = Val::vh(5);
    node.margin = in_dialog ? engine::ui::UiRect::px(0, 0, 3, 3) : engine::ui::UiRect::all(Val::px(3));
    node.border = engine::ui::UiRect::horizontal(Val::px(1));
    node.border_radius = engine::ui::BorderRadius::all(Val::px(15));
    // The same colour goes into the background and the hover effect, so both agree on how the
    // choice looks when it is selected.
    const ui::Color bg = selected ? ui::color(theme.choice_background_color) : ui::transparent;
    auto entity = parent.spawn(node, button, ui::BorderColor::all(ui::color(theme.button_border_color)),
                               ui::BackgroundColor{bg}, ui::HoverEffect{bg}, name, layers, choice);
    ui::LabelStyle s = style;
    // In a lobby that cannot be edited the unselected choices are greyed, while the selected one
    // keeps the normal text colour and stays readable as the current value.
    if (!is_editable && !selected) s.color = ui::TextColor{ui::color(theme.neutral_color)};
    const std::string text = choice.kind == SettingChoice::Kind::Teams ? std::to_string(choice.value)
                             : choice.value == 1                      ? "Tournament"
                                                                      : "Playground";
    // The label ignores the pointer, so a click lands on the entity that carries the
    // SettingChoice.
    entity.with_children([&](engine::ChildBuilder& b) { b.spawn(ui::label(text, s), ui::Pickable::ignore()); });
    // Without edit rights no observer is attached, and the choice is a plain display.
    if (is_editable) ui::add_hover_observers(entity).observe(choice_clicked);
    return entity.id();
}

// Opens at most one dialog. It is made a child of the screen's root and not of the lobby content,
// so a refresh of the content leaves it open, while leaving the screen still removes it.
void open_mode_dialog(On<Pointer<Click>>, Commands commands, Query<Entity, With<ModeDialog>> dialogs,
                      Query<Entity, With<InLobbyUi>> roots, Res<assets::FontAssets> fonts, Res<ui::Theme> theme,
                      Res<LobbyContext> context) {
    if (!dialogs.empty()) return;
    auto root = roots.single();
    if (!root) return;
    const auto style = text_style(*fonts, *theme);
    // Starts from the full-screen layout node and takes it out of the normal flow at the top left
    // corner, so that it lies over the screen instead of being placed below the content.
    engine::ui::Node backdrop = std::get<0>(ui::ui_layout(engine::ui::FlexDirection::Column));
    backdrop.position_type = engine::ui::PositionType::Absolute;
    backdrop.left = Val::px(0);
    backdrop.top = Val::px(0);
    engine::ui::Node panel;
    panel.flex_direction = engine::ui::FlexDirection::Column;
    panel.min_width = Val::px(320);
    panel.padding = engine::ui::UiRect::all(Val::px(20));
    panel.border = engine::ui::UiRect::all(Val::px(1));
    panel.border_radius = engine::ui::BorderRadius::all(Val::px(15));
    panel.row_gap = Val::px(8);
    commands.entity(std::get<0>(*root)).with_children([&](engine::ChildBuilder& r) {
        // The raised z-index puts the dialog over the rest of the screen, and the black at 70 %
        // opacity dims what lies behind it.
        auto dialog = r.spawn(backdrop, ui::BackgroundColor{ui::Color{0.0F, 0.0F, 0.0F, 0.7F}},
                              engine::ui::ZIndex{600}, ModeDialog{}, engine::Name{"Mode dialog"}, ui::ui_layers());
        dialog.observe(close_mode_dialog_on_backdrop_click);
        dialog.with_children([&](engine::ChildBuilder& d) {
            d.spawn(panel, ui::BackgroundColor{ui::color(theme->background_color)},
                    ui::BorderColor::all(ui::color(theme->button_border_color)), engine::Name{"Mode dialog panel"},
                    ui::ui_layers())
                .with_children([&](engine::ChildBuilder& p) {
                    p.spawn(ui::label("Mode", style));
                    // The values are 0 for Playground and 1 for Tournament. They are spelled as
                    // std::uint8_t so that m fits the choice's value without a narrowing
                    // conversion.
                    for (std::uint8_t m : {std::uint8_t{0}, std::uint8_t{1}}) {
                        // The selection is drawn from the settings at the moment of opening. It
                        // needs no refresh, as picking a choice closes the dialog.
                        Entity e = spawn_setting_choice(p, *theme, style, {SettingChoice::Kind::Mode, m},
                                                        context->settings, true, true);
                        p.commands().entity(e).observe(close_mode_dialog_on_choice);
                    }
                });
        });
    });
}

// Flips a copy of the setting. The result always differs from the current settings, so apply can
// turn it down only for missing edit rights or a request still awaited.
void rank_switch_clicked(On<Pointer<Click>>, Commands commands, Requests requests, OptRes<assets::AudioAssets> audio,
                         Res<ApplicationConfiguration> config, Res<LobbyToken> token, Res<OwnUserId> own,
                         ResMut<LobbyContext> context, ResMut<PendingRequest> pending) {
    LobbySettings s = context->settings;
    s.rank_restricted = !s.rank_restricted;
    make_change(requests, commands, audio_ptr(audio), *config, *token, *own, context, pending).apply(s);
}

void minutes_changed(On<ui::SliderValueChange> ev, Query<Entity, With<StarbaseMinutesSlider>> sliders,
                     Commands commands, Requests requests, OptRes<assets::AudioAssets> audio,
                     Res<ApplicationConfiguration> config, Res<LobbyToken> token, Res<OwnUserId> own,
                     ResMut<LobbyContext> context, ResMut<PendingRequest> pending) {
    // Values reported during a drag are skipped, so one drag sends one request at its end. The
    // label follows the drag meanwhile through update_minutes_label. Events from a slider without
    // the marker are ignored.
    if (!ev->is_final || !sliders.get(ev->source)) return;
    LobbySettings s = context->settings;
    s.starbase_build_minutes = minutes_for(ev->value);
    make_change(requests, commands, audio_ptr(audio), *config, *token, *own, context, pending).apply(s);
}

// Shared by the click and the Enter key. The button exists only while the lobby is editable, so
// ownership is not tested again here.
void start_lobby(Commands& commands, Requests& requests, const assets::AudioAssets* audio,
                 const ApplicationConfiguration& config, const LobbyToken& token, ResMut<LobbyContext>& context,
                 engine::NextState<GameState>& next, ResMut<PendingRequest>& pending) {
    play(commands, audio);
    // Set before the answer arrives: editable turns false at once, which blocks further settings
    // changes, and on_poll keeps this value while StartLobby is pending.
    context.get_mut().started = true;
    request_start(requests, access_of(config, token), pending.get_mut(), commands, context->lobby_id.value_or(Uuid{}));
    next.set(GameState::AwaitStartLobby);
}
// Thin observers around start_lobby, for the mouse and, below, for the Enter key.
void start_clicked(On<Pointer<Click>>, Commands commands, Requests requests, OptRes<assets::AudioAssets> audio,
                   Res<ApplicationConfiguration> config, Res<LobbyToken> token, ResMut<LobbyContext> context,
                   engine::NextState<GameState> next, ResMut<PendingRequest> pending) {
    start_lobby(commands, requests, audio_ptr(audio), *config, *token, context, next, pending);
}
void start_applied(On<ui::KeyEvent> ev, Commands commands, Requests requests, OptRes<assets::AudioAssets> audio,
                   Res<ApplicationConfiguration> config, Res<LobbyToken> token, ResMut<LobbyContext> context,
                   engine::NextState<GameState> next, ResMut<PendingRequest> pending) {
    if (is_enter(ev.event())) start_lobby(commands, requests, audio_ptr(audio), *config, *token, context, next, pending);
}

// The context is only read: its lobby id stays set while the leave is awaited, and the answer
// moves the player to the list whether or not the leave worked.
void do_leave(Commands& commands, Requests& requests, const assets::AudioAssets* audio,
              const ApplicationConfiguration& config, const LobbyToken& token, const OwnUserId& own,
              const LobbyContext& context, ResMut<PendingRequest>& pending, ResMut<resources::StartedLobby>& started,
              engine::NextState<GameState>& next) {
    play(commands, audio);
    // Left in place, the id would make the return to ShowLobbies send a second leave. The test
    // avoids writing the resource when there is nothing to clear.
    if (started->lobby_id) started.get_mut().lobby_id.reset();  // this leave covers the started lobby
    request_leave(requests, access_of(config, token), pending.get_mut(), commands, context.lobby_id.value_or(Uuid{}),
                  own.value);
    next.set(GameState::AwaitLeaveLobby);
}
void leave_clicked(On<Pointer<Click>>, Commands commands, Requests requests, OptRes<assets::AudioAssets> audio,
                   Res<ApplicationConfiguration> config, Res<LobbyToken> token, Res<OwnUserId> own,
                   Res<LobbyContext> context, ResMut<PendingRequest> pending, ResMut<resources::StartedLobby> started,
                   engine::NextState<GameState> next) {
    do_leave(commands, requests, audio_ptr(audio), *config, *token, *own, *context, pending, started, next);
}
void leave_applied(On<ui::KeyEvent> ev, Commands commands, Requests requests, OptRes<assets::AudioAssets> audio,
                   Res<ApplicationConfiguration> config, Res<LobbyToken> token, Res<OwnUserId> own,
                   Res<LobbyContext> context, ResMut<PendingRequest> pending, ResMut<resources::StartedLobby> started,
                   engine::NextState<GameState> next) {
    if (is_enter(ev.event())) do_leave(commands, requests, audio_ptr(audio), *config, *token, *own, *context, pending, started, next);
}

// Spawns only the fixed frame: the Leave button and an empty container for refresh_content. The
// button lies outside the container, so rebuilding the content neither replaces it nor takes its
// focus.
void spawn_ui(Commands commands, Res<assets::FontAssets> fonts, Res<ui::Theme> theme) {
    commands.spawn(ui::ui_layout(engine::ui::FlexDirection::Column), InLobbyUi{})
        .with_children([&](engine::ChildBuilder& root) {
            // Looks like the other back buttons but has its own observers in place of a back
            // action, because leaving needs a request to the service before the state may change.
            auto leave = ui::back_button(root, fonts->orbitron, *theme, "Leave");
            leave.insert(LeaveButton{}).observe(leave_clicked).observe(leave_applied);
            engine::ui::Node content = column(Val::percent(100));
            root.spawn(content, LobbyContent{}, engine::Name{"Lobby content"}, ui::ui_layers());
        });
}

// Rebuilds everything below the Leave button from LobbyContext, on entry and on every change of
// it. What is editable is decided once here and drawn as controls or as plain labels.
void refresh_content(Commands commands, Res<assets::FontAssets> fonts, Res<ui::Theme> theme,
                     Res<LobbyContext> context, Res<OwnUserId> own, Query<Entity, With<LobbyContent>> contents,
                     OptRes<ui::FocusElement> focus, Query<Entity, With<StartButton>> start_buttons) {
    auto content = contents.single();
    if (!content) return;
    // The Start button is about to be despawned, so a focus on it would name an entity that no
    // longer exists. A focus elsewhere, such as on Leave, is kept.
    if (focus && start_buttons.get(focus->entity)) commands.remove_resource<ui::FocusElement>();
    const LobbyContext& c = *context;
    // The two differ after the start: the owner stays the owner and still reads that leaving
    // closes the lobby, but can_edit turns false and the Start button and the controls disappear.
    const bool owner = own->value == c.owner_id;
    const bool can_edit = editable(c, *own);
    const auto style = text_style(*fonts, *theme);
    commands.entity(std::get<0>(*content)).despawn_descendants().with_children([&](engine::ChildBuilder& root) {
        root.spawn(ui::label(c.name, style));
        // One plain row node, used for the two columns, the team choices and the build time.
        engine::ui::Node row;
        row.flex_direction = engine::ui::FlexDirection::Row;
        root.spawn(row, ui::ui_layers()).with_children([&](engine::ChildBuilder& columns) {
            columns.spawn(column(Val::vw(35)), ui::BackgroundColor{ui::color(theme->text_box_background_color)},
                          engine::Name{"Settings"}, ui::ui_layers())
                .with_children([&](engine::ChildBuilder& s) {
                    s.spawn(ui::label("Mode", style));
                    const char* mode = c.settings.mode == LobbyMode::Tournament ? "Tournament" : "Playground";
                    // The owner gets a button that opens the dialog before the start; otherwise
                    // the mode is just text.
                    if (can_edit) {
                        auto b = s.spawn(ui::text_button(*theme), ModeButton{}, engine::Name{"Mode"});
                        ui::add_hover_observers(b).observe(ui::button_released).observe(ui::button_pressed);
                        b.observe(open_mode_dialog);
                        b.with_children([&](engine::ChildBuilder& l) {
                            l.spawn(ui::label(mode, style), ui::Pickable::ignore());
                        });
                    } else {
                        s.spawn(ui::label(mode, style));
                    }
                    s.spawn(ui::label("Teams", style));
                    s.spawn(row, ui::ui_layers()).with_children([&](engine::ChildBuilder& t) {
                        // Both team counts are shown to every player; without edit rights they
                        // come out greyed or selected, but cannot be clicked.
                        for (std::uint8_t n : {std::uint8_t{2}, std::uint8_t{4}})
                            spawn_setting_choice(t, *theme, style, {SettingChoice::Kind::Teams, n}, c.settings,
                                                 can_edit, false);
                    });
                    // The switch is offered only in Playground. Choosing Tournament hides it
                    // without changing rank_restricted, so the earlier value is back when the mode
                    // is changed back.
                    if (c.settings.mode == LobbyMode::Playground) {
                        s.spawn(ui::label("Rank restricts ships", style));
                        // The switch is drawn from two nodes. Its radius of 17 is half the height
                        // of 34 and the knob's 13 is half of 26, which gives round ends and a
                        // round knob.
                        engine::ui::Node sw;
                        sw.width = Val::px(60);
                        sw.height = Val::px(34);
                        sw.padding = engine::ui::UiRect::all(Val::px(4));
                        sw.border = engine::ui::UiRect::all(Val::px(2));
                        sw.border_radius = engine::ui::BorderRadius::all(Val::px(17));
                        // The knob is not positioned itself: it is pushed to the end of the track
                        // when the restriction is on and to the start when it is off.
                        sw.justify_content = c.settings.rank_restricted ? engine::ui::JustifyContent::End
                                                                        : engine::ui::JustifyContent::Start;
                        const ui::Color bg =
                            c.settings.rank_restricted ? ui::color(theme->choice_background_color) : ui::transparent;
                        auto knob_parent =
                            s.spawn(sw, ui::BorderColor::all(ui::color(theme->button_border_color)),
                                    ui::BackgroundColor{bg}, RankSwitch{}, engine::Name{"Rank restricts ships"},
                                    ui::ui_layers());
                        if (can_edit) knob_parent.observe(rank_switch_clicked);
                        knob_parent.with_children([&](engine::ChildBuilder& k) {
                            engine::ui::Node knob;
                            knob.width = Val::px(26);
                            knob.height = Val::px(26);
                            knob.border_radius = engine::ui::BorderRadius::all(Val::px(13));
                            // The knob ignores the pointer, so a click on it counts as a click on
                            // the switch beneath.
                            k.spawn(knob, ui::BackgroundColor{ui::color(theme->text_color)}, ui::Pickable::ignore(),
                                    ui::ui_layers());
                        });
                    }
                    s.spawn(ui::label("Starbase build time", style));
                    s.spawn(row, ui::ui_layers()).with_children([&](engine::ChildBuilder& m) {
                        if (can_edit) {
                            // The slider runs from 0 to 1 for 0 to 60 minutes, so 15 minutes
                            // become 0.25. A larger value from the service, such as 90, puts the
                            // slider at 1.0 while the label still says 90 min. A twelfth of the
                            // range equals 5 minutes.
                            const float value = static_cast<float>(std::min<int>(c.settings.starbase_build_minutes, 60)) / 60.0F;
                            auto slider = ui::slider::spawn_slider(m, *theme, value, 1.0F / 12.0F, Val::vw(12),
                                                                   StarbaseMinutesSlider{});
                            slider.observe(minutes_changed);
                            // The minimum width keeps room for the text as it changes during a
                            // drag. The stored slider id is how update_minutes_label finds the
                            // value that belongs to this label.
                            engine::ui::Node l;
                            l.min_width = Val::px(70);
                            m.spawn(ui::label(std::to_string(c.settings.starbase_build_minutes) + " min", style), l,
                                    MinutesLabel{slider.id()});
                        } else {
                            m.spawn(ui::label(std::to_string(c.settings.starbase_build_minutes) + " min", style));
                        }
                    });
                });
            columns.spawn(column(Val::vw(35)), ui::BackgroundColor{ui::color(theme->text_box_background_color)},
                          engine::Name{"Players"}, ui::ui_layers())
                .with_children([&](engine::ChildBuilder& p) {
                    p.spawn(ui::label("Players (" + std::to_string(c.players.size()) + ")", style));
                    engine::ui::Node list = column(Val::percent(100));
                    // The list takes the height left in its column. A flex item does not shrink
                    // below its content by default, so the minimum height of 0 is needed for a
                    // long list to scroll instead of stretching the column.
                    list.flex_grow = 1.0F;
                    list.min_height = Val::px(0);
                    list.overflow = engine::ui::Overflow::scroll_y();
                    // The scroll position is new with each rebuild, so any change of the lobby
                    // puts the list back at its top.
                    p.spawn(list, ui::ScrollPosition{}, ui::Hovered{}, PlayerList{}, engine::Name{"Player list"},
                            ui::ui_layers())
                        .with_children([&](engine::ChildBuilder& players) {
                            for (const LobbyPlayer& player : c.players) {
                                std::string text = player.username;
                                if (player.user_id == c.owner_id) text += " (owner)";
                                engine::ui::Node pad;
                                pad.padding = engine::ui::UiRect::all(Val::px(4));
                                players.spawn(ui::label(text, style), pad);
                            }
                        });
                });
        });
        root.spawn(ui::label(status_text(c), style));
        // StartButton lets the next refresh recognise the button when it holds the focus. Once the
        // lobby is started or has a game server, the button is not spawned again.
        if (can_edit)
            spawn_button(root, *fonts, *theme, "Start", 1)
                .insert(StartButton{})
                .observe(start_clicked)
                .observe(start_applied);
        if (owner) root.spawn(ui::label("Leaving closes the lobby", style));
    });
}

// Keeps the label in step with the slider during a drag, before any request is sent: a slider at
// 0.25 reads "15 min".
void update_minutes_label(Query<engine::Mut<ui::Text>, const MinutesLabel> labels,
                          Query<const ui::SliderValue, engine::Changed<ui::SliderValue>> changed) {
    for (auto [text, label] : labels) {
        auto slider = changed.get(label.slider);
        // The query holds only sliders whose value has changed, so a label whose slider did not
        // move is skipped.
        if (!slider) continue;
        // Many small movements round to the same minute, and the text is then not written again.
        text.set_if_neq(ui::Text{std::to_string(minutes_for(std::get<0>(*slider).value)) + " min"});
    }
}

// Handles only the key press itself, not a key held down. With no dialog open the loop has nothing
// to do.
void close_mode_dialog_on_escape(Res<engine::input::ButtonInput<engine::input::KeyCode>> keys, Commands commands,
                                 Query<Entity, With<ModeDialog>> dialogs) {
    if (!keys->just_pressed(engine::input::KeyCode::Escape)) return;
    for (auto [e] : dialogs) commands.entity(e).despawn();
}

// Checked on every update in the lobby, so an open dialog disappears as soon as a poll reports a
// start or an assigned game server, or the user is no longer the owner.
void close_mode_dialog_when_not_editable(Res<LobbyContext> context, Res<OwnUserId> own, Commands commands,
                                         Query<Entity, With<ModeDialog>> dialogs) {
    if (editable(*context, *own)) return;
    for (auto [e] : dialogs) commands.entity(e).despawn();
}
}  // namespace in_lobby

}  // namespace

namespace in_lobby_ui {

// The one rule for edit rights: the user owns the lobby, no game server is assigned and no start
// is under way. The screen, the open dialog and SettingsChange::apply all rely on it.
bool editable(const LobbyContext& context, const OwnUserId& own) {
    return own.value == context.owner_id && !context.game_server && !context.started;
}

// An assigned game server is tested first and wins over started. Without one, started means that
// the service is still looking for a free server.
std::string status_text(const LobbyContext& context) {
    if (context.game_server) return "Waiting for game server...";
    return context.started ? "Waiting for a free game server..." : "Waiting for start";
}

std::uint16_t minutes_for(float value) {
    // NaN is caught first because std::clamp would let it through, and rounding it has no defined
    // result.
    const float v = std::isnan(value) ? 0.0F : std::clamp(value, 0.0F, 1.0F);
    return static_cast<std::uint16_t>(std::lround(v * 60.0F));
}

// The single gate for settings changes. A change that is not allowed, changes nothing or comes at
// the wrong time is dropped without a sound; otherwise it shows at once, before the service
// answers, and on_poll keeps it while the request is pending.
void SettingsChange::apply(const LobbySettings& settings) {
    if (!editable(*context, own)) return;
    if (settings == context->settings) return;
    // A change made while another request is awaited is dropped, not queued, so the player has to
    // make it again.
    if (pending->holds_back()) return;
    play(commands, audio);
    // Writing the context makes refresh_content redraw the controls. If the service refuses, a
    // later poll brings its own settings back.
    context.get_mut().settings = settings;
    request_settings(requests, access_of(config, token), pending.get_mut(), context->lobby_id.value_or(Uuid{}),
                     settings);
}

}  // namespace in_lobby_ui

// Registers spawning on entry, despawning on exit and the refreshes for each screen. The Await
// states get no screen here.
void add_lobby_screens(engine::App& app) {
    using engine::chain;
    using engine::in_state;
    using engine::OnEnter;
    using engine::OnExit;
    using engine::system;
    using engine::Update;
    // The screens need the loaded fonts and theme; without them (a bare test app) they stay away.
    const auto ready = [] {
        // A lambda, so that each system gets a condition of its own.
        return engine::Condition(engine::resource_exists<assets::FontAssets>) &&
               engine::Condition(engine::resource_exists<ui::Theme>);
    };
    // The chains matter: refresh_rows and refresh_content look for containers that the spawn_ui
    // before them creates, and the resource need not change right after entry to trigger them. The
    // exit systems run without the ready condition, as despawn_root copes with a missing root.
    app.add_systems(OnEnter{GameState::ShowLobbies},
                    chain(system(lobbies::spawn_ui).run_if(ready()), system(lobbies::refresh_rows).run_if(ready())))
        .add_systems(OnExit{GameState::ShowLobbies}, despawn_root<lobbies_ui::LobbiesUi>)
        .add_systems(Update, system(lobbies::refresh_rows)
                                 .run_if(in_state(GameState::ShowLobbies) &&
                                         engine::resource_changed<resources::Lobbies> && ready()))
        .add_systems(OnEnter{GameState::CreateLobby}, system(create::spawn_ui).run_if(ready()))
        .add_systems(OnExit{GameState::CreateLobby}, despawn_root<create_ui::CreateUi>)
        .add_systems(OnEnter{GameState::JoinLobbyPassword}, system(join::spawn_ui).run_if(ready()))
        .add_systems(OnExit{GameState::JoinLobbyPassword}, despawn_root<join_password_ui::JoinPasswordUi>)
        .add_systems(OnEnter{GameState::InLobby},
                     chain(enter_in_lobby, system(in_lobby::spawn_ui).run_if(ready()),
                           system(in_lobby::refresh_content).run_if(ready())))
        .add_systems(OnExit{GameState::InLobby}, despawn_root<in_lobby_ui::InLobbyUi>)
        .add_systems(Update, system(in_lobby::refresh_content)
                                 .run_if(in_state(GameState::InLobby) &&
                                         engine::resource_changed<resources::LobbyContext> && ready()))
        .add_systems(Update, engine::group(in_lobby::update_minutes_label, in_lobby::close_mode_dialog_on_escape,
                                           in_lobby::close_mode_dialog_when_not_editable,
                                           ui::scroll_list<in_lobby_ui::PlayerList>)
                                 .run_if(in_state(GameState::InLobby)));
}

}  // namespace client::ecs::lobby
