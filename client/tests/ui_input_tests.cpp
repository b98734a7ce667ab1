// Keyboard input for the UI: focus order and cycling, key events with text, default buttons,
// Ctrl+Q, Alt+Enter, and the back and settings actions.
#include <gtest/gtest.h>

#include <vector>

#include "client/ecs/input.hpp"
#include "client/ui/interaction.hpp"
#include "engine/log/log.hpp"
#include "shell_fixture.hpp"

namespace {

using namespace client::testing;
using client::game_state::GameState;
using engine::Entity;
namespace ui = client::ui;

// Log of the key events that reached the observed elements, in order of arrival. It is a world
// resource, so the observer and the test body share the same list.
struct Received {
    std::vector<ui::KeyEvent> events;
};

// Observer attached to an element under test. It overwrites the copy's entity with the target it
// fired on, so a test can compare receivers even where one key press reaches several elements.
void record(engine::On<ui::KeyEvent> ev, engine::ResMut<Received> got) {
    auto copy = ev.event();
    copy.entity = ev.target();  // where it arrived
    got.get_mut().events.push_back(copy);
}

// Base fixture. The plugin and the Received resource go in before the first update, and before any
// element exists, because record() asks for the resource whenever it fires.
struct InputTest : ::testing::Test {
    engine::App app = shell_app();
    void SetUp() override {
        app.add_plugins(client::ecs::input::InputPlugin{});
        app.insert_resource(Received{});
        app.update();
    }
    // Spawns something Tab can reach, with a known border colour and with record() attached. The
    // button flag matters for Enter: a focused button takes it alone, while a focused plain
    // element shares it with the default buttons.
    Entity element(std::uint8_t order, bool button = false) {
        auto& w = app.world();
        Entity e = w.spawn(ui::BorderColor::all(ui::color(test_theme().button_border_color)), ui::FocusOrder{order});
        if (button) w.insert(e, ui::Button{});
        w.observe(e, record);
        return e;
    }
    // Focus is kept as a resource that exists only while something has it, so a missing
    // FocusElement is reported as nullopt, not as a null entity.
    std::optional<Entity> focused() {
        auto* f = app.world().get_resource<ui::FocusElement>();
        return f ? std::optional(f->entity) : std::nullopt;
    }
    ui::BorderColor border(Entity e) { return *app.world().get<ui::BorderColor>(e); }
    std::vector<ui::KeyEvent>& got() { return app.world().resource_mut<Received>().events; }
    // One complete key stroke. Texts pair with keys by position, with nullopt for a key that types
    // nothing, and the list may be left out. Releasing everything at the end makes the same key
    // count as a new press in the next tap.
    void tap(std::initializer_list<KeyCode> keys, std::initializer_list<std::optional<std::string>> texts = {}) {
        press(app, keys, texts);
        release_all(app);
    }
};

TEST_F(InputTest, TabCyclesInFocusOrderAndShiftTabBackwards) {
    // Spawned in the reverse of their focus order, so the expected sequence 1, 2, 255 cannot come
    // about by following the spawn order.
    Entity back = element(255, true);
    Entity second = element(2);
    Entity first = element(1);
    tap({KeyCode::Tab});
    EXPECT_EQ(focused(), first);
    tap({KeyCode::Tab});
    EXPECT_EQ(focused(), second);
    tap({KeyCode::Tab});
    EXPECT_EQ(focused(), back);
    tap({KeyCode::Tab});
    EXPECT_EQ(focused(), first) << "wraps to the first";
    tap({KeyCode::ShiftLeft, KeyCode::Tab});
    EXPECT_EQ(focused(), back) << "Shift+Tab on the first wraps to the last";
    // Five taps made five moves: first, second, back, first, back. Both wraps count as ordinary
    // moves and click as well.
    EXPECT_EQ(sound_count(app), 5u) << "one click per focus move";
    EXPECT_TRUE(got().empty()) << "Tab is not delivered";
}

TEST_F(InputTest, ShiftTabWithNothingFocusedTakesTheLargestOrder) {
    // With no focus to step back from, Shift+Tab starts at the end of the order, so 255 wins over
    // 3. The right Shift key is used here and the left one in the test above, so both have to
    // work.
    element(3);
    Entity back = element(255);
    tap({KeyCode::ShiftRight, KeyCode::Tab});
    EXPECT_EQ(focused(), back);
}

TEST_F(InputTest, FocusMoveRestoresTheOldBorderAndColoursTheNew) {
    Entity a = element(1);
    Entity b = element(2);
    // Only the top side becomes grey; the other three keep the theme's colour. This shows which
    // side is remembered when focus arrives: on leaving, that one colour is written to all four
    // sides, so a border with mixed sides comes back uniform.
    app.world().get_mut<ui::BorderColor>(a)->top = ui::Color{0.2F, 0.2F, 0.2F, 1};
    tap({KeyCode::Tab});
    EXPECT_EQ(border(a), ui::BorderColor::all(ui::color(test_theme().focus_color)));
    tap({KeyCode::Tab});
    EXPECT_EQ(border(a), ui::BorderColor::all(ui::Color{0.2F, 0.2F, 0.2F, 1})) << "all sides take the saved top";
    EXPECT_EQ(border(b), ui::BorderColor::all(ui::color(test_theme().focus_color)));
}

TEST_F(InputTest, TabWithoutFocusableElementsDoesNothing) {
    tap({KeyCode::Tab});
    EXPECT_FALSE(focused());
    EXPECT_EQ(sound_count(app), 0u);
}

TEST_F(InputTest, KeysReachTheFocusedElementWithTextAndModifiers) {
    Entity field = element(1);
    tap({KeyCode::Tab});
    // Pressed without tap() because the key has to stay down over a second frame. An event belongs
    // to the moment of pressing, not to the held state, so the extra update must add nothing.
    press(app, {KeyCode::KeyA}, {"a"});
    app.update();  // the key stays held: no second event
    release_all(app);
    // The nullopt belongs to Shift and the "A" to KeyA. Shift is delivered as an event of its own,
    // which is why this one tap adds two entries.
    tap({KeyCode::ShiftLeft, KeyCode::KeyA}, {std::nullopt, "A"});
    tap({KeyCode::ArrowLeft});
    ASSERT_EQ(got().size(), 4u);  // a, Shift, Shift+A's A, arrow
    EXPECT_EQ(got()[0], (ui::KeyEvent{field, KeyCode::KeyA, "a", false, false, false}));
    // Searched for instead of indexed, since Shift and A go down in the same frame and the test
    // does not depend on which of them is delivered first.
    auto shift_a = std::find_if(got().begin(), got().end(),
                                [](const ui::KeyEvent& e) { return e.key == KeyCode::KeyA && e.shift; });
    ASSERT_NE(shift_a, got().end());
    EXPECT_EQ(shift_a->text, "A");
    EXPECT_EQ(got().back().key, KeyCode::ArrowLeft);
    EXPECT_FALSE(got().back().text) << "a key without text delivers none";
    // Only the prefix is compared, so the layout of the fields behind it may change without
    // breaking this test.
    EXPECT_EQ(ui::debug_string(got()[0]).substr(0, 10), "KeyEvent {");
}

TEST_F(InputTest, KeysTypedIntoASecretFieldStayOutOfTheLog) {
    Entity password = element(1);
    app.world().insert(password, ui::Secret{});
    tap({KeyCode::Tab});
    // The filter has to let debug lines through. Otherwise nothing would be logged and the search
    // for KeyX would succeed without proving anything; the KeyY half below confirms that key lines
    // really are written.
    engine::log::set_filter(*engine::log::Filter::parse("debug"));
    engine::log::Capture capture(engine::log::Level::debug);
    tap({KeyCode::KeyX}, {"x"});
    EXPECT_EQ(got().size(), 1u) << "the field still gets the key";
    for (const auto& line : capture.texts("client::ecs::input")) EXPECT_EQ(line.find("KeyX"), std::string::npos) << line;
    // The marker is taken off while the field keeps its focus, so the decision to log has to be
    // made anew for each key and not once when focus arrives.
    app.world().remove<ui::Secret>(password);
    tap({KeyCode::KeyY}, {"y"});
    EXPECT_TRUE(capture.contains("KeyY")) << "other fields log their keys";
    // The filter outlives this test, so the default is put back by hand. The checks above are
    // EXPECTs, which carry on after a failure, so a failed one does not skip this line.
    engine::log::set_filter(*engine::log::Filter::parse(engine::log::kDefaultFilter));
}

TEST_F(InputTest, TwoKeysInOneFrameGiveTwoEvents) {
    element(1);
    tap({KeyCode::Tab});
    // Both keys go down in a single press call, each with its own text. Handling only one key per
    // frame would lose a letter during fast typing.
    tap({KeyCode::KeyB, KeyCode::KeyC}, {"b", "c"});
    EXPECT_EQ(got().size(), 2u);
}

TEST_F(InputTest, ControlQQuitsAndOtherCombinationsAreDelivered) {
    element(1);
    tap({KeyCode::Tab});
    // Quitting needs Ctrl and Q with neither Shift nor Alt. These two near misses must leave the
    // app running, and the one with Shift is then looked up among the delivered events.
    tap({KeyCode::ControlLeft, KeyCode::ShiftLeft, KeyCode::KeyQ});
    tap({KeyCode::ControlRight, KeyCode::AltLeft, KeyCode::KeyQ});
    EXPECT_FALSE(app.exit_requested());
    EXPECT_TRUE(std::any_of(got().begin(), got().end(),
                            [](const ui::KeyEvent& e) { return e.key == KeyCode::KeyQ && e.ctrl && e.shift; }));
    tap({KeyCode::ControlLeft, KeyCode::KeyQ});
    // An ASSERT, because the next line dereferences the optional exit request and must not run
    // when it is empty.
    ASSERT_TRUE(app.exit_requested());
    EXPECT_EQ(app.exit_requested()->status, 0);
}

TEST_F(InputTest, KeysBeforeTheAudioCollectionAreIgnored) {
    // Without this resource the whole key handling waits, not just the part that plays the click.
    // Tab would otherwise focus the element and Ctrl+Q would quit, as the tests above show.
    app.world().remove_resource<client::assets::AudioAssets>();
    element(1);
    tap({KeyCode::Tab});
    tap({KeyCode::ControlLeft, KeyCode::KeyQ});
    EXPECT_FALSE(focused());
    EXPECT_FALSE(app.exit_requested());
}

// Adds default buttons, meaning buttons with ActivateOnEnter. The field comes first in the focus
// order and ok second, so one Tab reaches the field and two reach ok.
struct DefaultButtonTest : InputTest {
    Entity field, ok, other_default;
    void SetUp() override {
        InputTest::SetUp();
        field = element(1);
        ok = element(2, true);
        // Has no FocusOrder, so Tab cannot land on it. It can receive Enter only by being a
        // default button, which separates that route from delivery by focus.
        other_default = app.world().spawn(ui::Button{});
        app.world().insert(ok, ui::ActivateOnEnter{});
        app.world().insert(other_default, ui::ActivateOnEnter{});
        app.world().observe(other_default, record);
    }
    // Receivers of all recorded events, sorted because the order among default buttons is not part
    // of the contract. Duplicates stay in, so an element that got the same Enter twice makes the
    // comparison fail. Tab strokes add nothing, as they are not delivered.
    std::vector<Entity> targets() {
        std::vector<Entity> out;
        for (auto& e : got()) out.push_back(e.entity);
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::vector<Entity> sorted(std::vector<Entity> v) {
        std::sort(v.begin(), v.end());
        return v;
    }
};

TEST_F(DefaultButtonTest, EnterOnAFocusedEditFieldReachesTheFieldAndEveryDefaultButton) {
    tap({KeyCode::Tab});
    ASSERT_EQ(focused(), field);
    tap({KeyCode::Enter});
    EXPECT_EQ(targets(), sorted({field, ok, other_default}));
}

TEST_F(DefaultButtonTest, EnterOnAFocusedButtonReachesOnlyThatButton) {
    tap({KeyCode::Tab});
    tap({KeyCode::Tab});
    ASSERT_EQ(focused(), ok);
    tap({KeyCode::Enter});
    // ok is both focused and a default button, yet it appears once. Getting the key by both routes
    // would activate it twice.
    EXPECT_EQ(targets(), std::vector<Entity>{ok});
}

TEST_F(DefaultButtonTest, EnterWithNothingFocusedReachesTheDefaultButtons) {
    engine::log::Capture capture(engine::log::Level::debug);
    tap({KeyCode::Enter});
    EXPECT_EQ(targets(), sorted({ok, other_default}));
    for (auto& e : got()) EXPECT_FALSE(e.alt || e.shift || e.ctrl || e.text);
}

TEST_F(DefaultButtonTest, ShiftEnterAndAltEnterReachOnlyTheFocusedElement) {
    tap({KeyCode::Tab});
    tap({KeyCode::ShiftLeft, KeyCode::Enter});
    tap({KeyCode::AltLeft, KeyCode::Enter});
    // Modifier keys arrive as events of their own, so the Enter events are picked out first.
    // Exactly two of them, both at the field, means that no default button was reached.
    std::vector<ui::KeyEvent> enters;
    for (auto& e : got())
        if (e.key == KeyCode::Enter) enters.push_back(e);
    ASSERT_EQ(enters.size(), 2u);
    EXPECT_EQ(enters[0].entity, field);
    EXPECT_TRUE(enters[0].shift);
    EXPECT_EQ(enters[1].entity, field);
    EXPECT_TRUE(enters[1].alt);
}

TEST_F(InputTest, AltEnterTogglesTheWindowModeAndAltShiftEnterDoesNot) {
    using engine::window::WindowMode;
    Entity win = app.world().spawn(engine::window::Window{});
    // Looks the component up again on each call, so every check sees the value as it is after the
    // latest tap.
    auto mode = [&] { return app.world().get<engine::window::Window>(win)->mode; };
    tap({KeyCode::AltLeft, KeyCode::Enter});
    EXPECT_EQ(mode(), WindowMode::Fullscreen);
    EXPECT_FALSE(app.world().get<engine::window::Window>(win)->resizable);
    // Shift held as well makes this a different combination, so the mode must stay Fullscreen. The
    // next tap uses the right Alt key and goes back to Windowed, which also makes the window
    // resizable again.
    tap({KeyCode::AltLeft, KeyCode::ShiftLeft, KeyCode::Enter});
    EXPECT_EQ(mode(), WindowMode::Fullscreen);
    tap({KeyCode::AltRight, KeyCode::Enter});
    EXPECT_EQ(mode(), WindowMode::Windowed);
    EXPECT_TRUE(app.world().get<engine::window::Window>(win)->resizable);
    // Borderless is neither of the two modes the toggle switches between. It leads to Fullscreen,
    // so only a window that is already Fullscreen goes back to Windowed.
    app.world().get_mut<engine::window::Window>(win)->mode = WindowMode::BorderlessFullscreen;
    tap({KeyCode::AltLeft, KeyCode::Enter});
    EXPECT_EQ(mode(), WindowMode::Fullscreen);
}

// ---- back and settings actions

struct ActionTest : InputTest {
    // Builds a back button through deferred commands. The entity and its observers are usable only
    // once the queue has been applied, so that happens before the id is returned. The target is a
    // state's number, such as 10 for ShowLobbies, or BackAction::quit.
    Entity spawn_back(std::uint8_t target) {
        engine::Commands commands(app.world(), queue);
        auto ec = commands.spawn(ui::Button{}, ui::BorderColor{}, ui::FocusOrder{255});
        ui::add_back_action(ec, target);
        queue.apply(app.world());
        return ec.id();
    }
    // Shared by the helper and the test bodies. Whoever records commands into it must also apply
    // it before triggering events on the new entity.
    engine::detail::CommandQueue queue;
    // The state that has been asked for but not yet entered. The switch itself happens in the next
    // update, so this can be checked straight after a trigger.
    std::optional<GameState> pending() {
        return app.world().resource<engine::NextState<GameState>>().pending();
    }
    // Fires the click observers directly, without a pointer position or hit testing, and they have
    // run by the time this returns.
    void click(Entity e) {
        app.world().trigger(e, ui::Pointer<ui::Click>{});
    }
};

TEST_F(ActionTest, BackActionSwitchesStateOrQuitsWithTheClickSound) {
    Entity lobbies = spawn_back(10);
    click(lobbies);
    EXPECT_EQ(pending(), GameState::ShowLobbies);
    EXPECT_EQ(sound_count(app), 1u) << "the click sound";
    app.update();
    EXPECT_EQ(app.state<GameState>(), GameState::ShowLobbies);
    Entity quit = spawn_back(ui::BackAction::quit);
    click(quit);
    app.update();
    ASSERT_TRUE(app.exit_requested());
    EXPECT_EQ(app.exit_requested()->status, 0);
}

TEST_F(ActionTest, BackAppliedTakesOnlyPlainEnter) {
    Entity lobbies = spawn_back(10);
    // Space and two Enters with a modifier flag set are all refused. The plain Enter that follows
    // goes to the same button and works, which proves that the observer was attached all along.
    for (auto ev : {ui::KeyEvent{lobbies, KeyCode::Space}, ui::KeyEvent{lobbies, KeyCode::Enter, {}, true},
                    ui::KeyEvent{lobbies, KeyCode::Enter, {}, false, false, true}})
        app.world().trigger(lobbies, ev);
    EXPECT_FALSE(pending());
    app.world().trigger(lobbies, ui::KeyEvent{lobbies, KeyCode::Enter});
    EXPECT_EQ(pending(), GameState::ShowLobbies);
}

TEST_F(ActionTest, AnElementWithoutBackActionChangesNothing) {
    engine::Commands commands(app.world(), queue);
    auto ec = commands.spawn(ui::Button{});
    // Attaches the click handler alone, without the component that names a target. The handler has
    // to cope with that by doing nothing at all, not even playing the sound.
    ec.observe(ui::back_clicked);
    queue.apply(app.world());
    click(ec.id());
    app.update();
    EXPECT_FALSE(pending());
    EXPECT_EQ(sound_count(app), 0u);
}

TEST_F(ActionTest, SettingsButtonRemembersTheOrigin) {
    // The state to return to travels on the button itself. The click copies it into the
    // SettingsOrigin resource, where it is still available after the screen with this button has
    // gone.
    Entity e = app.world().spawn(ui::OpenSettings{GameState::ShowLobbies});
    app.world().observe(e, ui::settings_clicked);
    app.world().observe(e, ui::settings_applied);
    app.world().trigger(e, ui::KeyEvent{e, KeyCode::KeyS});
    EXPECT_FALSE(pending());
    click(e);
    app.update();
    EXPECT_EQ(app.state<GameState>(), GameState::Settings);
    ASSERT_TRUE(app.world().has_resource<ui::SettingsOrigin>());
    EXPECT_EQ(app.world().resource<ui::SettingsOrigin>().state, GameState::ShowLobbies);
}

// ---- pointer styling and focus on click

TEST_F(ActionTest, HoverPressReleaseColours) {
    auto theme = test_theme();
    engine::Commands commands(app.world(), queue);
    auto ec = commands.spawn(ui::Button{}, ui::BackgroundColor{}, ui::HoverEffect{}, ui::BorderColor{},
                             ui::FocusOrder{1});
    ui::add_hover_observers(ec).observe(ui::button_pressed).observe(ui::button_released);
    // The observers become active here; events triggered before the queue is applied would find
    // nothing to run.
    queue.apply(app.world());
    Entity b = ec.id();
    auto bg = [&] { return app.world().get<ui::BackgroundColor>(b)->color; };
    app.world().trigger(b, ui::Pointer<ui::Over>{});
    EXPECT_EQ(bg(), ui::color(theme.hover_background_color));
    app.world().trigger(b, ui::Pointer<ui::Press>{});
    EXPECT_EQ(bg(), ui::color(theme.button_pressed_color));
    // A release clears the colour although the pointer has not left. The hover colour returns only
    // with a new Over, hence the Out and Over pair below.
    app.world().trigger(b, ui::Pointer<ui::Release>{});
    EXPECT_EQ(bg(), ui::transparent) << "released stays transparent while over";
    app.world().trigger(b, ui::Pointer<ui::Out>{});
    app.world().trigger(b, ui::Pointer<ui::Over>{});
    EXPECT_EQ(bg(), ui::color(theme.hover_background_color));
}

TEST_F(ActionTest, ClickFocusMovesBetweenElementsAndIgnoresTheFocusedOne) {
    auto theme = test_theme();
    // All variants get the same observers and differ only in FocusOrder. The equal order values do
    // no harm, since clicks pick the element directly and never step through the order.
    auto spawn_focusable = [&](bool focusable) {
        engine::Commands commands(app.world(), queue);
        auto ec = commands.spawn(ui::BackgroundColor{}, ui::HoverEffect{}, ui::BorderColor::all(ui::color(theme.button_border_color)));
        if (focusable) ec.insert(ui::FocusOrder{1});
        ui::add_hover_observers(ec);
        queue.apply(app.world());
        return ec.id();
    };
    Entity a = spawn_focusable(true), b = spawn_focusable(true), plain = spawn_focusable(false);
    click(a);
    app.update();
    EXPECT_EQ(focused(), a);
    // Taking focus again would save the focus colour as the border to restore later, and would
    // click a second time. The sound count staying at 1 shows that the repeated click is dropped.
    click(a);
    app.update();
    EXPECT_EQ(sound_count(app), 1u) << "a click on the focused element plays nothing";
    click(b);
    app.update();
    EXPECT_EQ(focused(), b);
    EXPECT_EQ(border(a), ui::BorderColor::all(ui::color(theme.button_border_color)));
    EXPECT_EQ(border(b), ui::BorderColor::all(ui::color(theme.focus_color)));
    // Drawn focus and keyboard focus part here. Clicking something that cannot take focus gives b
    // its normal border back but leaves FocusElement on b, and it makes no sound, so the count
    // stays at 2.
    click(plain);
    app.update();
    EXPECT_EQ(focused(), b) << "keys still reach b";
    EXPECT_EQ(border(b), ui::BorderColor::all(ui::color(theme.button_border_color))) << "but it is drawn without focus";
    EXPECT_EQ(sound_count(app), 2u);
}

TEST_F(ActionTest, ClickFocusWithoutTheDefaultThemeStops) {
    // While this is in scope a fatal error surfaces as an exception, which is what lets
    // EXPECT_THROW observe it.
    engine::log::FatalThrows throws;
    // Replaces the fixture's themes with an empty collection, so the handler finds no default
    // theme to take the focus colour from.
    app.world().insert_resource(client::assets::ThemeAssets{});
    Entity a = app.world().spawn(ui::BorderColor{}, ui::FocusOrder{1});
    app.world().observe(a, ui::acquire_focus_on_click);
    EXPECT_THROW(click(a), engine::log::FatalError);
}

// Tag that selects which lists one instance of the scroll system moves. Both lists below carry it,
// so Hovered is the only difference between them.
struct TestList {};

TEST(ScrollList, OneLineScrollsAHoveredList40PxAndStopsAtTheTop) {
    engine::App app = shell_app();
    app.add_systems(engine::Update, ui::scroll_list<TestList>);
    auto& w = app.world();
    Entity hovered = w.spawn(ui::ScrollPosition{0, 100}, ui::Hovered{true}, TestList{});
    Entity idle = w.spawn(ui::ScrollPosition{0, 100}, ui::Hovered{false}, TestList{});
    // A line counts as 40 px and a negative y moves further down the list: 100 + 1 * 40 = 140.
    w.insert_resource(engine::input::AccumulatedMouseScroll{engine::input::MouseScrollUnit::Line, {0, -1}});
    app.update();
    EXPECT_EQ(w.get<ui::ScrollPosition>(hovered)->y, 140);
    EXPECT_EQ(w.get<ui::ScrollPosition>(idle)->y, 100);
    // Pixels are used as they come: 140 - 500 = -360, which is held at 0. Inserting the resource
    // again replaces the line scroll from before.
    w.insert_resource(engine::input::AccumulatedMouseScroll{engine::input::MouseScrollUnit::Pixel, {0, 500}});
    app.update();
    EXPECT_EQ(w.get<ui::ScrollPosition>(hovered)->y, 0);
}

}  // namespace
