/*
 * Drives the login and lobby screens through a harness: it triggers key, click and slider events
 * on interface entities, runs the app for a frame or more, then reads the game state, the shown
 * texts and the recorded HTTP requests. Server replies are supplied by hand with answer(), so a
 * request stays in flight until a test answers it. Widgets are found by their marker components or
 * by the value they carry. An event's outcome is read after an update, because screens, states and
 * requests follow from running frames.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "client/ecs/lobby/edit_fields.hpp"
#include "client/ecs/lobby/screens.hpp"
#include "client/ecs/login/screens.hpp"
#include "client/ecs/settings.hpp"
#include "client/ui/slider.hpp"
#include "lobby_fixture.hpp"
#include "temp_dir.hpp"

using namespace client::testing;
using namespace client::ecs::lobby;
using namespace client::ecs::lobby::in_lobby_ui;
using client::resources::LobbyContext;
using client::resources::LoginCredentials;
using engine::input::KeyCode;
using namespace std::chrono_literals;

namespace {

using Click = client::ui::Pointer<client::ui::Click>;

// Finds the one entity carrying Marker. A wrong count is recorded as a failure without stopping,
// since the fatal assertions cannot be used in a function that returns a value. With no match the
// result is the null entity, and with several it is the first.
template <class Marker>
engine::Entity only(LobbyHarness& h) {
    auto all = all_with<Marker>(h.world());
    EXPECT_EQ(all.size(), 1U);
    return all.empty() ? engine::Entity::null() : all[0];
}

std::vector<std::string> texts(LobbyHarness& h) {
    std::vector<std::string> out;
    for (auto e : all_with<client::ui::Text>(h.world())) out.push_back(h.world().get<client::ui::Text>(e)->value);
    return out;
}
// Compares whole strings, so a label must match in full: looking for "bo" does not find "bo
// (owner)".
bool shows(LobbyHarness& h, const std::string& text) {
    auto t = texts(h);
    return std::find(t.begin(), t.end(), text) != t.end();
}

// Builds a key event whose text is independent of its key code. Tests can therefore type several
// letters with the same code, and leaving the text out gives a key that types nothing.
client::ui::KeyEvent key(KeyCode k, std::optional<std::string> text = std::nullopt) {
    client::ui::KeyEvent ev;
    ev.key = k;
    ev.text = std::move(text);
    return ev;
}

TEST(EditFieldRules, AcceptAndRejectByTable) {
    // The rule and the typed text are applied to before, and after is the expected content. A
    // refused key leaves the two equal.
    struct Case {
        FieldRule rule;
        std::string before;
        std::optional<std::string> typed;
        std::string after;
    };
    const std::string twenty(20, 'a');
    const std::string thirty(30, 'a');
    // User names take letters and hyphens but refuse a dot, a space and é, and are full at 20
    // characters. Passwords take spaces and é but refuse control characters, both the one-byte
    // 0x7f and U+0085 written as two bytes. Lobby names are full at 30 characters: 29 times x plus
    // é is 30 characters, although 31 bytes. Two characters arriving in one event are refused.
    const Case cases[] = {
        {FieldRule::UserName, "an", "n", "ann"},
        {FieldRule::UserName, "a", "-", "a-"},
        {FieldRule::UserName, "a", ".", "a"},
        {FieldRule::UserName, "a", "é", "a"},
        {FieldRule::UserName, "a", " ", "a"},
        {FieldRule::UserName, twenty, "b", twenty},
        {FieldRule::UserName, "a", "bc", "a"},
        {FieldRule::UserName, "a", std::nullopt, "a"},
        {FieldRule::Password, "p", " ", "p "},
        {FieldRule::Password, "p", "é", "pé"},
        {FieldRule::Password, "p", "\x7f", "p"},
        {FieldRule::Password, "p", "\xc2\x85", "p"},
        {FieldRule::LobbyName, "R", "é", "Ré"},
        {FieldRule::LobbyName, "R", " ", "R "},
        {FieldRule::LobbyName, "R", "'", "R"},
        {FieldRule::LobbyName, "R", "/", "R"},
        {FieldRule::LobbyName, std::string(29, 'x') + "é", "a", std::string(29, 'x') + "é"},
        {FieldRule::LobbyPassword, thirty, "b", thirty},
    };
    for (const Case& c : cases) {
        std::string text = c.before;
        // The key code is the same for all cases, so the outcome depends on the typed text.
        apply_field_key(c.rule, text, key(KeyCode::KeyA, c.typed));
        EXPECT_EQ(text, c.after) << c.before << " + " << c.typed.value_or("(none)");
    }
    // Backspace must remove a whole character: é is two bytes in UTF-8, and removing one would
    // leave a broken sequence. The mask counts characters too, so the four bytes of pé! show as
    // three stars.
    std::string t = "aé";
    EXPECT_TRUE(apply_field_key(FieldRule::Password, t, key(KeyCode::Backspace)));
    EXPECT_EQ(t, "a");
    EXPECT_EQ(shown_field_text(FieldRule::Password, "pé!"), "***");
    EXPECT_EQ(shown_field_text(FieldRule::UserName, "ann"), "ann");
}

TEST(SignInScreen, TypedKeysFillTheCredentialsAndThePasswordShowsMasked) {
    LobbyHarness h;
    h.go(GameState::SignInCredentials);
    auto& w = h.world();
    const auto name = only<client::ecs::login::UserNameEdit>(h);
    const auto password = only<client::ecs::login::PasswordEdit>(h);
    // One event is sent per character, because a field refuses an event that carries more than
    // one.
    for (const char* c : {"a", "n", "n"}) w.trigger(name, key(KeyCode::KeyA, c));
    for (const char* c : {"s", "3", "!"}) w.trigger(password, key(KeyCode::KeyA, c));
    h.app.update();
    h.app.update();
    EXPECT_TRUE(shows(h, "***"));
    EXPECT_FALSE(shows(h, "s3!"));
    EXPECT_TRUE(w.has<client::ui::Secret>(password));
    // Enter on the button submits just as a click does on the other screens' buttons.
    w.trigger(only<client::ecs::login::signin_ui::SignInButton>(h), key(KeyCode::Enter));
    h.app.update();
    h.app.update();
    EXPECT_EQ(w.resource<LoginCredentials>().username, "ann");
    // The sign-in has been sent and the password emptied only by an answer.
    EXPECT_EQ(h.state(), GameState::AwaitSignIn);
    ASSERT_EQ(h.sent_of(HttpKind::Login).size(), 1U);
    EXPECT_EQ(h.sent_of(HttpKind::Login)[0].request.body, "{\"username\":\"ann\",\"password\":\"s3!\"}");
}

TEST(RegisterScreen, DifferentPasswordsOnlyWarn) {
    LobbyHarness h;
    h.go(GameState::RegisterCredentials);
    auto& w = h.world();
    w.trigger(only<client::ecs::login::PasswordEdit>(h), key(KeyCode::KeyA, "x"));
    w.trigger(only<client::ecs::login::PasswordRepeat>(h), key(KeyCode::KeyA, "y"));
    // Must be in place before the click and the update that bring the warning.
    engine::log::Capture capture;
    w.trigger(only<client::ecs::login::register_ui::RegisterButton>(h), Click{});
    h.app.update();
    EXPECT_TRUE(capture.contains("Passwords do not match"));
    EXPECT_EQ(h.state(), GameState::RegisterCredentials);
    // Keys edit the existing content, so the wrong y has to be removed before x is typed. The
    // repeat then goes from y to empty to x and equals the password. The user name stays empty
    // throughout and does not hold the request back.
    w.trigger(only<client::ecs::login::PasswordRepeat>(h), key(KeyCode::Backspace));
    w.trigger(only<client::ecs::login::PasswordRepeat>(h), key(KeyCode::KeyA, "x"));
    w.trigger(only<client::ecs::login::register_ui::RegisterButton>(h), Click{});
    h.app.update();
    h.app.update();
    EXPECT_EQ(h.state(), GameState::AwaitRegister);
}

TEST(LobbyListScreen, RowsFollowTheListAndAClickJoins) {
    LobbyHarness h;
    h.signed_in();
    h.go(GameState::ShowLobbies);
    EXPECT_TRUE(all_with<lobbies_ui::LobbyRow>(h.world()).empty());
    // The two lobbies differ in each property the label shows. Alpha has one player, a password,
    // is active and belongs to the signed-in user; Beta has no players, is open and inactive and
    // belongs to someone else. Inactive and foreign lobbies get no word of their own in the label.
    const std::string body = std::string("[{\"lobby_id\":\"") + kLobbyId + "\",\"name\":\"Alpha\",\"owner_id\":\"" +
                             kOwnId + "\",\"players\":[{\"user_id\":\"" + kOwnId +
                             "\",\"username\":\"ann\"}],\"has_password\":true,\"is_active\":true},{\"lobby_id\":\"" +
                             kOtherId + "\",\"name\":\"Beta\",\"owner_id\":\"" + kOtherId +
                             "\",\"players\":[],\"has_password\":false,\"is_active\":false}]";
    h.answer(HttpKind::Lobbies, 200, body);
    h.app.update();
    EXPECT_TRUE(shows(h, "Alpha (1 players, locked, active, yours)"));
    EXPECT_TRUE(shows(h, "Beta (0 players, open)"));
    auto rows = all_with<lobbies_ui::LobbyRow>(h.world());
    ASSERT_EQ(rows.size(), 2U);
    // The row is picked by its lobby id, so the test does not depend on the order of the rows.
    engine::Entity beta = engine::Entity::null();
    for (auto row : rows)
        if (h.world().get<lobbies_ui::LobbyRow>(row)->lobby_id == uuid(kOtherId)) beta = row;
    h.world().trigger(beta, Click{});
    h.app.update();
    EXPECT_EQ(h.state(), GameState::AwaitJoinLobby);
    // Beta has no password, so the click sends the join at once with an empty object as its body.
    // The lobby name is already in the context before an answer has arrived.
    ASSERT_EQ(h.sent_of(HttpKind::JoinLobby).size(), 1U);
    EXPECT_EQ(h.sent_of(HttpKind::JoinLobby)[0].request.body, "{}");
    EXPECT_EQ(h.context().name, "Beta");
}

TEST(CreateScreen, WhiteSpaceNamesSendNothing) {
    LobbyHarness h;
    h.signed_in();
    h.go(GameState::ShowLobbies);
    h.go(GameState::CreateLobby);
    auto field = only<create_ui::LobbyNameEdit>(h);
    // The field itself accepts a space; it is the create action that refuses a name made of
    // nothing else.
    h.world().trigger(field, key(KeyCode::Space, " "));
    // The button is recognised by its reaction to Enter and looked up again for each click. It
    // returns the first match, so it relies on the screen having one such button.
    auto create_button = [&] {
        for (auto e : all_with<client::ui::ActivateOnEnter>(h.world())) return e;
        return engine::Entity::null();
    };
    h.world().trigger(create_button(), Click{});
    h.app.update();
    EXPECT_EQ(h.state(), GameState::CreateLobby);
    // These characters follow the space typed earlier, giving " Ré". Body and context both keep
    // the leading space: a blank name is refused, but an accepted one is not trimmed.
    for (const char* c : {"R", "é"}) h.world().trigger(field, key(KeyCode::KeyR, c));
    h.world().trigger(create_button(), Click{});
    h.app.update();
    EXPECT_EQ(h.state(), GameState::AwaitCreateLobby);
    ASSERT_EQ(h.sent_of(HttpKind::CreateLobby).size(), 1U);
    EXPECT_EQ(h.sent_of(HttpKind::CreateLobby)[0].request.body, "{\"name\":\" Ré\"}");
    EXPECT_EQ(h.context().name, " Ré");
}

TEST(InLobbyContent, OwnerAndMemberSeeWhatTheyMayDo) {
    // The first two members set up the lobby, the others say what must be seen in it.
    struct Case {
        bool own;
        bool started;
        bool start_button;
        bool mode_button;
        const char* status;
        bool leaving_note;
    };
    // Starting takes the start and mode buttons away from the owner, while the note about closing
    // the lobby stays because it depends on ownership alone. A member who is not the owner gets
    // neither the buttons nor the note.
    const Case cases[] = {{true, false, true, true, "Waiting for start", true},
                          {true, true, false, false, "Waiting for a free game server...", true},
                          {false, false, false, false, "Waiting for start", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.own) + std::to_string(c.started));
        LobbyHarness h;
        h.in_lobby(c.own);
        // The context is changed directly instead of through a server answer, and the screen has
        // to follow it during the updates.
        h.edit_context().started = c.started;
        h.edit_context().players = {{uuid(kOwnId), "ann"}, {uuid(kOtherId), "bo"}};
        h.app.update();
        h.app.update();
        EXPECT_EQ(all_with<StartButton>(h.world()).size(), c.start_button ? 1U : 0U);
        EXPECT_EQ(all_with<ModeButton>(h.world()).size(), c.mode_button ? 1U : 0U);
        // The slider appears under the same condition as the mode button, while the minutes are
        // shown as text in all three cases.
        EXPECT_EQ(all_with<StarbaseMinutesSlider>(h.world()).size(), c.mode_button ? 1U : 0U);
        EXPECT_TRUE(shows(h, c.status));
        EXPECT_TRUE(shows(h, "Players (2)"));
        EXPECT_EQ(shows(h, "ann (owner)"), c.own);
        EXPECT_TRUE(shows(h, c.own ? "bo" : "bo (owner)"));
        EXPECT_TRUE(shows(h, "30 min"));
        EXPECT_EQ(shows(h, "Leaving closes the lobby"), c.leaving_note);
        // With no mode dialog open, these are the two team choices. They exist even where the
        // settings cannot be changed.
        EXPECT_EQ(all_with<SettingChoice>(h.world()).size(), 2U);
    }
}

// A change goes into the local settings at once and is sent in the same step, with at most one
// such request in flight.
TEST(InLobbyContent, SettingsChangesGoThroughOneRoad) {
    LobbyHarness h;
    h.in_lobby();
    // While the mode dialog is closed, 4 and 2 each belong to one choice, so the value is enough
    // to find it. The choice is looked up again for each click instead of being kept across
    // updates.
    auto team4 = [&] {
        for (auto e : all_with<SettingChoice>(h.world()))
            if (h.world().get<SettingChoice>(e)->value == 4) return e;
        return engine::Entity::null();
    };
    auto team2 = [&] {
        for (auto e : all_with<SettingChoice>(h.world()))
            if (h.world().get<SettingChoice>(e)->value == 2) return e;
        return engine::Entity::null();
    };
    h.world().trigger(team2(), Click{});  // already set: nothing
    h.app.update();
    EXPECT_TRUE(h.sent_of(HttpKind::UpdateSettings).empty());
    h.world().trigger(team4(), Click{});
    h.app.update();
    ASSERT_EQ(h.sent_of(HttpKind::UpdateSettings).size(), 1U);
    // The new value is in place before the server has answered.
    EXPECT_EQ(h.context().settings.teams, 4);
    EXPECT_EQ(h.pending(), PendingRequestKind::UpdateSettings);
    // While that change is in flight a new one is dropped.
    h.world().trigger(team2(), Click{});
    // The second change is lost, not queued: the context keeps 4, and the count is still 1 after
    // the answer below.
    h.app.update();
    EXPECT_EQ(h.sent_of(HttpKind::UpdateSettings).size(), 1U);
    EXPECT_EQ(h.context().settings.teams, 4);
    // Ends the pending request. Without it the slider change that follows would be dropped like
    // the click before it.
    h.answer(HttpKind::UpdateSettings, 204, "", kLobbyId);
    // Minutes come from a final slider change only.
    auto slider = only<StarbaseMinutesSlider>(h);
    // The false flag marks a value that is still moving, which sends nothing.
    h.world().trigger(slider, client::ui::SliderValueChange{slider, 0.5F, false});
    h.app.update();
    EXPECT_EQ(h.sent_of(HttpKind::UpdateSettings).size(), 1U);
    // A final value of 0.25 on the scale of 0 to 60 minutes gives 15.
    h.world().trigger(slider, client::ui::SliderValueChange{slider, 0.25F, true});
    h.app.update();
    ASSERT_EQ(h.sent_of(HttpKind::UpdateSettings).size(), 2U);
    EXPECT_EQ(h.context().settings.starbase_build_minutes, 15);
    EXPECT_NE(h.sent_of(HttpKind::UpdateSettings)[1].request.body.find("\"starbase_build_minutes\":15"),
              std::string::npos);
}

// Slider values from 0 to 1 map to 0 to 60 minutes, and values outside are clamped, so 1.2 gives
// 60 and -0.1 gives 0. One twelfth has no exact float form and must still come out as 5.
TEST(InLobbyContent, MinutesFromSliderValues) {
    struct Case {
        float value;
        std::uint16_t minutes;
    };
    for (Case c : {Case{0.5F, 30}, Case{1.2F, 60}, Case{-0.1F, 0}, Case{1.0F / 12.0F, 5}, Case{0.0F, 0}})
        EXPECT_EQ(minutes_for(c.value), c.minutes) << c.value;
}

TEST(ModeDialog, OpensOnceClosesOnEscapeChoiceAndBackdrop) {
    LobbyHarness h;
    h.in_lobby();
    auto mode = only<ModeButton>(h);
    h.world().trigger(mode, Click{});
    h.app.update();
    // A second click while the dialog is open must not spawn another one.
    h.world().trigger(mode, Click{});
    h.app.update();
    ASSERT_EQ(all_with<ModeDialog>(h.world()).size(), 1U);
    // A click on the panel reaches the backdrop by propagation but keeps the dialog open.
    engine::Entity panel = engine::Entity::null();
    // The panel is found by its name text, so renaming it in the screen also means changing it
    // here.
    for (auto e : all_with<engine::Name>(h.world()))
        if (h.world().get<engine::Name>(e)->value == "Mode dialog panel") panel = e;
    h.world().trigger(panel, Click{});
    h.app.update();
    EXPECT_EQ(all_with<ModeDialog>(h.world()).size(), 1U);
    // Here the click's own target is the backdrop, which closes the dialog. The panel click above
    // reached the same entity but began elsewhere.
    h.world().trigger(only<ModeDialog>(h), Click{});
    h.app.update();
    EXPECT_TRUE(all_with<ModeDialog>(h.world()).empty());
    h.world().trigger(only<ModeButton>(h), Click{});
    h.app.update();
    // Escape closes it.
    press(h.app, {KeyCode::Escape});
    // Escape goes through key input instead of a triggered event, and is released so that it is
    // not still held in the steps below.
    release_all(h.app);
    EXPECT_TRUE(all_with<ModeDialog>(h.world()).empty());
    // A choice applies the mode and closes it.
    h.world().trigger(only<ModeButton>(h), Click{});
    h.app.update();
    engine::Entity tournament = engine::Entity::null();
    // The kind is checked besides the value because the team choices carry the same component.
    // Among the mode choices, value 1 selects the tournament.
    for (auto e : all_with<SettingChoice>(h.world()))
        if (h.world().get<SettingChoice>(e)->kind == SettingChoice::Kind::Mode &&
            h.world().get<SettingChoice>(e)->value == 1)
            tournament = e;
    h.world().trigger(tournament, Click{});
    h.app.update();
    EXPECT_TRUE(all_with<ModeDialog>(h.world()).empty());
    EXPECT_EQ(h.context().settings.mode, LobbyMode::Tournament);
    EXPECT_FALSE(shows(h, "Rank restricts ships"));
    // The dialog closes once the settings are no longer editable.
    h.answer(HttpKind::UpdateSettings, 200, "", kLobbyId);
    h.world().trigger(only<ModeButton>(h), Click{});
    h.app.update();
    ASSERT_EQ(all_with<ModeDialog>(h.world()).size(), 1U);
    // Once the lobby has started its settings are fixed, so an open dialog has to go without a
    // click or a key.
    h.edit_context().started = true;
    h.app.update();
    h.app.update();
    EXPECT_TRUE(all_with<ModeDialog>(h.world()).empty());
}

TEST(InLobbyActions, StartAndLeave) {
    LobbyHarness h;
    h.in_lobby();
    // A letter key on the focused button must not activate it; the Enter that follows does.
    h.world().trigger(only<StartButton>(h), key(KeyCode::KeyA, "a"));
    h.app.update();
    EXPECT_EQ(h.state(), GameState::InLobby);
    h.world().trigger(only<StartButton>(h), key(KeyCode::Enter));
    h.app.update();
    EXPECT_EQ(h.state(), GameState::AwaitStartLobby);
    // The lobby counts as started as soon as the request is sent, not when the server accepts it.
    EXPECT_TRUE(h.context().started);
    ASSERT_EQ(h.sent_of(HttpKind::StartLobby).size(), 1U);
    // The answer leads back to the lobby screen, which now waits for a server and offers no start
    // button. Leaving is still possible from there.
    h.answer(HttpKind::StartLobby, 202);
    h.app.update();
    EXPECT_EQ(h.state(), GameState::InLobby);
    EXPECT_TRUE(shows(h, "Waiting for a free game server..."));
    EXPECT_TRUE(all_with<StartButton>(h.world()).empty());
    h.world().trigger(only<LeaveButton>(h), Click{});
    h.app.update();
    EXPECT_EQ(h.state(), GameState::AwaitLeaveLobby);
    ASSERT_EQ(h.sent_of(HttpKind::LeaveLobby).size(), 1U);
    // Leaving is addressed to the user's own player entry within the lobby, so the URL needs both
    // ids.
    EXPECT_EQ(h.sent_of(HttpKind::LeaveLobby)[0].request.url,
              std::string(kBase) + "/game-client/v1/lobbies/" + kLobbyId + "/players/" + kOwnId);
    // The lobby screen is left for the list when this answer arrives, and its entities must be
    // gone afterwards.
    h.answer(HttpKind::LeaveLobby, 200);
    h.app.update();
    EXPECT_EQ(h.state(), GameState::ShowLobbies);
    EXPECT_TRUE(all_with<InLobbyUi>(h.world()).empty());
}

TEST(EditFields, TextsUseTheFirstFontOfThePack) {
    // The number of fields is checked so that a screen without captions cannot pass by skipping
    // the font loop.
    struct Case {
        GameState state;
        std::size_t fields;
    };
    const Case cases[] = {{GameState::SignInCredentials, 2},
                          {GameState::RegisterCredentials, 3},
                          {GameState::CreateLobby, 1},
                          {GameState::JoinLobbyPassword, 1}};
    for (const Case& c : cases) {
        LobbyHarness h;
        h.signed_in();
        // Three fonts that tell apart: the pack's first, and its two others.
        auto& store = h.world().init_resource<engine::Assets<client::assets::FontAsset>>();
        // The handles are reserved without loading a font, because comparing handles is enough
        // here. They go into the world before the screen is entered, so its captions can pick them
        // up.
        client::assets::FontAssets fonts{store.reserve_handle(), store.reserve_handle(), store.reserve_handle()};
        h.world().insert_resource(fonts);
        h.go(c.state);
        h.app.update();
        const auto captions = all_with<FieldCaption>(h.world());
        EXPECT_EQ(captions.size(), c.fields) << static_cast<int>(c.state);
        for (engine::Entity e : captions) {
            const auto* font = h.world().get<engine::render::TextFont>(e);
            // Stops here if a caption has no font component, since the next lines read through the
            // pointer.
            ASSERT_NE(font, nullptr);
            EXPECT_EQ(font->font, fonts.orbitron) << static_cast<int>(c.state);
            EXPECT_FLOAT_EQ(font->font_size, 20.0F);
        }
    }
}

// The screens with the settings button lead to the settings screen, whose back button returns to
// them; the others carry no settings button.
TEST(SettingsButton, ReachesTheSettingsScreenAndBackFromEachScreenThatHasIt) {
    // The settings path is pointed into this directory before the plugin is added, which keeps the
    // test away from the user's own settings. The directory has to outlive the loop, as each pass
    // builds a new app that uses the same path.
    client::testing::TempDir dir;
    ::setenv("VORNA_SETTINGS_FILE", (dir.path() / "settings.yml").c_str(), 1);
    struct Case {
        GameState state;
        bool has_button;
    };
    const Case cases[] = {{GameState::PreAuthentication, true}, {GameState::SignInCredentials, true},
                          {GameState::RegisterCredentials, true}, {GameState::ShowLobbies, true},
                          {GameState::CreateLobby, false},        {GameState::JoinLobbyPassword, false},
                          {GameState::InLobby, false}};
    for (const Case& c : cases) {
        LobbyHarness h;
        // Added before the screen is entered, so the settings screen is available when its button
        // is clicked.
        h.app.add_plugins(client::ecs::settings::SettingsPlugin{}, engine::ui::SliderPlugin{});
        // The lobby screen needs a joined lobby behind it, so it is entered through in_lobby()
        // instead of a plain state change.
        if (c.state == GameState::InLobby) {
            h.in_lobby();
        } else {
            h.signed_in();
            h.go(c.state);
        }
        h.app.update();
        ASSERT_EQ(h.state(), c.state);
        const auto buttons = all_with<client::ui::OpenSettings>(h.world());
        if (!c.has_button) {
            EXPECT_TRUE(buttons.empty()) << static_cast<int>(c.state);
            continue;
        }
        ASSERT_EQ(buttons.size(), 1U) << static_cast<int>(c.state);
        // The button carries the state it was placed in, and that is how the back button knows
        // where to return.
        EXPECT_EQ(h.world().get<client::ui::OpenSettings>(buttons[0])->origin, c.state);
        h.world().trigger(buttons[0], Click{});
        h.app.update();
        h.app.update();
        ASSERT_EQ(h.state(), GameState::Settings) << static_cast<int>(c.state);
        EXPECT_EQ(all_with<client::ecs::settings::SettingsUi>(h.world()).size(), 1U);
        // The settings screen's only back button returns to where the player came from.
        const auto backs = all_with<client::ui::BackAction>(h.world());
        ASSERT_EQ(backs.size(), 1U);
        h.world().trigger(backs[0], Click{});
        h.app.update();
        h.app.update();
        EXPECT_EQ(h.state(), c.state);
        // A single button after the return shows that the screen was built afresh without leaving
        // an old one behind.
        EXPECT_EQ(all_with<client::ui::OpenSettings>(h.world()).size(), 1U) << static_cast<int>(c.state);
    }
    ::unsetenv("VORNA_SETTINGS_FILE");
}

}  // namespace
