// Notifications, announcements and the message box: order, limits, lifetimes and fades.
#include <gtest/gtest.h>

#include <vector>

#include "client/ecs/announcement.hpp"
#include "client/ecs/messages.hpp"
#include "client/ecs/notification.hpp"
#include "model/model.hpp"
#include "shared/lifetime_rules.hpp"
#include "shell_fixture.hpp"

namespace {

using namespace client::testing;
using namespace std::chrono_literals;
using client::game_state::GameState;
using engine::Entity;
using model::faction::Faction;
namespace ui = client::ui;
namespace ntf = client::ecs::notification;
namespace ann = client::ecs::announcement;
namespace msg = client::ecs::messages;
using client::resources::MessageBuffer;
using client::resources::NotificationMessage;

// The lifetime countdown of the game's entities, as the client runs it.
void count_down_lifetimes(engine::Commands commands, engine::Res<engine::Time> time,
                          engine::Query<Entity, engine::Mut<model::RemainingLifetime>> q) {
    for (auto [e, life] : q)
        if (shared::lifetime::count_down(life.get_mut(), time->delta())) commands.entity(e).despawn();
}

// Adds the countdown above to the plugin, because the expiry tests depend on it.
struct NotificationTest : ::testing::Test {
    engine::App app = shell_app();
    void SetUp() override {
        app.add_plugins(ntf::NotificationPlugin{});
        app.add_systems(engine::Update, count_down_lifetimes);
        app.update();
    }
    void notify(std::string text, bool error = false) {
        app.world().write_message(NotificationMessage{std::move(text), error});
    }
    // Texts of the entries in child order, oldest first. Unless there is exactly one stack, a
    // marker text is returned instead, so a comparison with expected texts fails with a readable
    // reason.
    std::vector<std::string> shown() {
        std::vector<std::string> out;
        auto stacks = all_with<ntf::NotificationStack>(app.world());
        if (stacks.size() != 1) return {{"no single stack"}};
        for (Entity e : app.world().children(stacks[0])) out.push_back(app.world().get<ntf::Notification>(e)->text);
        return out;
    }
};

// Five entries is the limit, and the oldest goes first: after "1" to "6" the entry "1" is missing.
TEST_F(NotificationTest, SixInOneFrameLeaveTheLastFiveInOrder) {
    for (auto t : {"1", "2", "3", "4", "5", "6"}) notify(t);
    app.update();
    EXPECT_EQ(shown(), (std::vector<std::string>{"2", "3", "4", "5", "6"}));
    EXPECT_EQ(all_with<ui::Text>(app.world()).size(), 5u) << "the pushed-out entry took its text along";
}

TEST_F(NotificationTest, AnEntryDisappearsAfterThreeSeconds) {
    notify("Request timed out", true);
    app.update();
    ASSERT_EQ(shown().size(), 1u);
    app.advance(2900ms);
    EXPECT_EQ(shown().size(), 1u);
    app.advance(200ms);
    EXPECT_TRUE(shown().empty());
    EXPECT_TRUE(all_with<ui::Text>(app.world()).empty());
}

// An entry is identified by text and error flag together. The repeat at 2 s restarts the first
// entry's 3 s, so at 4 s it still stands, although it would have ended at 3 s. At 5.1 s both
// entries are past their end at 5 s.
TEST_F(NotificationTest, ARepeatRenewsTheEntryAndAnotherFlagMakesASecond) {
    notify("Connection lost");
    notify("Connection lost");
    app.update();
    EXPECT_EQ(shown().size(), 1u);
    app.advance(2s);
    notify("Connection lost");
    notify("Connection lost", true);
    app.update();
    EXPECT_EQ(shown().size(), 2u);
    app.advance(2s);
    EXPECT_EQ(shown().size(), 2u) << "the renewed entry lives 3 s from the repeat";
    app.advance(1100ms);
    EXPECT_TRUE(shown().empty());
}

// The border has the error colour for plain entries too; the flag changes just the text colour.
// The text is the first child of its box.
TEST_F(NotificationTest, ErrorTextsTakeTheErrorColourAndEveryBoxItsBorder) {
    notify("bad", true);
    notify("good");
    app.update();
    auto theme = test_theme();
    for (Entity e : all_with<ntf::Notification>(app.world())) {
        EXPECT_EQ(*app.world().get<ui::BorderColor>(e), ui::BorderColor::all(ui::color(theme.error_color)));
        Entity text = app.world().children(e)[0];
        bool error = app.world().get<ntf::Notification>(e)->is_error;
        EXPECT_EQ(app.world().get<ui::TextColor>(text)->color, ui::color(error ? theme.error_color : theme.text_color));
        EXPECT_EQ(app.world().get<ui::TextFont>(text)->font_size, 18.0F);
    }
}

TEST(Notifications, MessagesBeforeTheFontsAreNotShownLater) {
    engine::App app = shell_app();
    app.world().remove_resource<client::assets::FontAssets>();
    app.add_plugins(ntf::NotificationPlugin{});
    app.update();
    app.world().write_message(NotificationMessage{"early", false});
    // The time that passes here passes without fonts. The message must be used up or dropped
    // meanwhile, so that inserting the fonts afterwards does not bring it up late.
    app.advance(1s);
    app.world().insert_resource(client::assets::FontAssets{});
    app.update();
    EXPECT_TRUE(all_with<ntf::Notification>(app.world()).empty());
}

// ---- announcements

TEST(AnnouncementAlpha, HoldsThenFades) {
    // The values are start, hold and fade in seconds. At 2.5 s half of the 1 s fade is over,
    // giving 0.5; at 3.0 s no alpha comes back.
    ann::AnnouncementOverlay o{0, 2, 1};
    EXPECT_EQ(ann::announcement_alpha(o, 1.99), 1.0F);
    EXPECT_FLOAT_EQ(*ann::announcement_alpha(o, 2.5), 0.5F);
    EXPECT_FALSE(ann::announcement_alpha(o, 3.0));
    ann::AnnouncementOverlay no_fade{0, 2, 0};
    EXPECT_EQ(ann::announcement_alpha(no_fade, 1.9), 1.0F);
    EXPECT_FALSE(ann::announcement_alpha(no_fade, 2.0));
}

struct AnnouncementTest : ::testing::Test {
    engine::App app = shell_app(GameState::Game);
    void SetUp() override {
        app.add_plugins(ann::AnnouncementPlugin{});
        app.update();
    }
    std::vector<Entity> shown() { return all_with<ann::AnnouncementOverlay>(app.world()); }
    float alpha() { return app.world().get<ui::TextColor>(shown().at(0))->color.a; }
};

// Times add up from the write: 1.9 s lies in the 2 s hold, 2.5 s is halfway through the 1 s fade,
// and 3.1 s is past the end at 3 s.
TEST_F(AnnouncementTest, ShownHeldFadedAndGone) {
    app.world().write_message(ann::Announce{"Starbase under attack", 2.0F, 1.0F});
    app.update();
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(app.world().get<ui::Text>(shown()[0])->value, "Starbase under attack");
    EXPECT_EQ(app.world().get<engine::Name>(shown()[0])->value, "Announcement");
    app.advance(1900ms);
    EXPECT_EQ(alpha(), 1.0F);
    app.advance(600ms);
    EXPECT_NEAR(alpha(), 0.5F, 0.02F);
    app.advance(600ms);
    EXPECT_TRUE(shown().empty());
}

TEST_F(AnnouncementTest, OnlyTheLastOfAFrameIsShownAndANewOneReplaces) {
    app.world().write_message(ann::Announce{"first", 5, 1});
    app.world().write_message(ann::Announce{"second", 5, 1});
    app.update();
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(app.world().get<ui::Text>(shown()[0])->value, "second");
    // At 5.5 s "second" is halfway through its fade. The replacement must start its own clock:
    // with the old start time, its 1 s hold and 1 s fade would already be over.
    app.advance(5500ms);
    app.world().write_message(ann::Announce{"third", 1, 1});
    app.update();
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(app.world().get<ui::Text>(shown()[0])->value, "third");
    app.advance(500ms);
    EXPECT_EQ(alpha(), 1.0F) << "the timing restarted";
}

// The 10 s hold outlasts the test, so the removal can come just from the state change.
TEST_F(AnnouncementTest, EnteringTheLobbyListRemovesIt) {
    app.world().write_message(ann::Announce{"x", 10, 1});
    app.update();
    app.world().resource<engine::NextState<GameState>>().set(GameState::ShowLobbies);
    app.update();
    EXPECT_TRUE(shown().empty());
}

// ---- message box

TEST(PushMessage, KeepsTheTwentyNewestNewestFirst) {
    MessageBuffer buffer;
    // 21 pushes against a limit of 20 drop the oldest, "0". The newest stands at the front, and a
    // push leaves the arrival time unset.
    for (int i = 0; i < 21; ++i) msg::push_message(buffer, std::to_string(i), Faction::Team1);
    ASSERT_EQ(buffer.messages.size(), 20u);
    EXPECT_EQ(buffer.messages.front().text, "20");
    EXPECT_EQ(buffer.messages.back().text, "1");
    EXPECT_FALSE(buffer.messages.front().received_secs);
    std::string_view borrowed = "borrowed";
    msg::push_message(buffer, borrowed, Faction::Neutral);
    EXPECT_EQ(buffer.messages.front().text, "borrowed");
}

// Arguments are whether the box is shown, the arrival time and the current time. The fade runs
// from age 6 s to 8 s: arrival 10 and now 17 give age 7, so (8 - 7) / 2 = 0.5. Without an arrival
// time, or in a shown box, the alpha is full.
TEST(LineAlpha, FullForSixSecondsThenFallsToZeroAtEight) {
    EXPECT_EQ(msg::line_alpha(false, std::nullopt, 100), 1.0F);
    EXPECT_EQ(msg::line_alpha(false, 10.0, 15.9), 1.0F);
    EXPECT_FLOAT_EQ(msg::line_alpha(false, 10.0, 17.0), 0.5F);
    EXPECT_EQ(msg::line_alpha(false, 10.0, 18.0), 0.0F);
    EXPECT_EQ(msg::line_alpha(true, 10.0, 100.0), 1.0F);
}

// Starts in a state where the box exists but is hidden. push() writes straight into the buffer,
// and the box follows with the next update. go() requests a state and runs the frame that carries
// out the change.
struct MessageBoxTest : ::testing::Test {
    engine::App app = shell_app(GameState::FactionSelection);
    void SetUp() override {
        app.insert_resource(MessageBuffer{});
        app.insert_resource(client::resources::VisibleHudElements{});
        app.add_plugins(msg::MessagesPlugin{});
        app.update();
    }
    Entity box() { return all_with<msg::MessageBox>(app.world()).at(0); }
    Entity line(std::size_t i) { return app.world().children(box())[i]; }
    std::string text(std::size_t i) { return app.world().get<ui::Text>(line(i))->value; }
    ui::Color color(std::size_t i) { return app.world().get<ui::TextColor>(line(i))->color; }
    void push(std::string t, Faction f = Faction::Team3) {
        msg::push_message(app.world().resource_mut<MessageBuffer>(), std::move(t), f);
    }
    void go(GameState s) {
        app.world().resource<engine::NextState<GameState>>().set(s);
        app.update();
    }
};

// The buffer keeps 20 of the 21 messages and the box shows 15 of these. Child 14 is the bottom
// line with "20", so child 0 holds 20 - 14 = "6".
TEST_F(MessageBoxTest, ShowsTheFifteenNewestNewestAtTheBottom) {
    for (int i = 0; i < 21; ++i) push(std::to_string(i));
    app.update();
    ASSERT_EQ(app.world().children(box()).size(), 15u);
    EXPECT_EQ(text(14), "20");
    EXPECT_EQ(text(0), "6");
    EXPECT_EQ(color(14), ui::color(test_theme().team3_color));
}

TEST_F(MessageBoxTest, AnEmptyBufferShowsSpacesAtAlphaZero) {
    app.update();
    for (std::size_t i = 0; i < 15; ++i) {
        EXPECT_EQ(text(i), " ");
        EXPECT_EQ(color(i).a, 0.0F);
    }
}

TEST_F(MessageBoxTest, HiddenLinesFadeAndTheShownBoxRestoresThem) {
    push("hello", Faction::Unknown);
    app.update();
    EXPECT_EQ(*app.world().get<engine::render::Visibility>(box()), engine::render::Visibility::Hidden);
    // Age 7 s in a hidden box is halfway through the fade from 6 s to 8 s. The fade changes the
    // alpha and leaves the colour as it was.
    app.advance(7s);
    EXPECT_NEAR(color(14).a, 0.5F, 0.02F);
    EXPECT_EQ(color(14).r, ui::color(test_theme().unknown_color).r);
    app.advance(1100ms);
    EXPECT_EQ(color(14).a, 0.0F);
    // The message is now older than 8 s. Its alpha goes back to 1 since the box is visible in the
    // Game state, and drops to 0 again once the HUD switch hides the box: the alpha follows from
    // age and visibility.
    go(GameState::Game);
    app.update();
    EXPECT_EQ(*app.world().get<engine::render::Visibility>(box()), engine::render::Visibility::Visible);
    EXPECT_EQ(color(14).a, 1.0F);
    app.world().resource_mut<client::resources::VisibleHudElements>().messages = false;
    app.update();
    EXPECT_EQ(*app.world().get<engine::render::Visibility>(box()), engine::render::Visibility::Hidden);
    EXPECT_EQ(color(14).a, 0.0F);
}

// Changing between the two selection screens keeps a single box. Going to the lobby list removes
// the box but leaves the message in the buffer; connecting to a game server is what clears it.
TEST_F(MessageBoxTest, OneBoxPerStayAndTheNextConnectionEmptiesTheBuffer) {
    go(GameState::ShipSelection);
    go(GameState::FactionSelection);
    EXPECT_EQ(all_with<msg::MessageBox>(app.world()).size(), 1u);
    push("old");
    go(GameState::ShowLobbies);
    EXPECT_TRUE(all_with<msg::MessageBox>(app.world()).empty());
    EXPECT_EQ(app.world().resource<MessageBuffer>().messages.size(), 1u);
    go(GameState::ConnectGameServer);
    EXPECT_TRUE(app.world().resource<MessageBuffer>().messages.empty());
}

TEST_F(MessageBoxTest, MessagesAreStampedInTheFrameAfterThePush) {
    // Time moves on first, so that the expected stamp is not zero. The push itself sets no time;
    // the next frame writes the elapsed real time of that frame.
    app.advance(1s);
    push("x");
    app.update();
    auto stamp = app.world().resource<MessageBuffer>().messages.front().received_secs;
    ASSERT_TRUE(stamp);
    EXPECT_NEAR(*stamp, app.world().resource<engine::RealTime>().elapsed_secs_f64(), 1e-9);
}

}  // namespace
