// The widget spawners, the slider's drag and visuals, the UI scale, the settings screen and the
// performance indicator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "client/ecs/perf_indicator.hpp"
#include "client/ecs/settings.hpp"
#include "client/ui/interaction.hpp"
#include "client/ui/scale.hpp"
#include "client/ui/slider.hpp"
#include "client/ui/widgets.hpp"
#include "engine/app/diagnostics.hpp"
#include "engine/log/log.hpp"
#include "shell_fixture.hpp"
#include "temp_dir.hpp"

namespace {

using namespace client::testing;
using namespace std::chrono_literals;
using client::game_state::GameState;
using engine::Entity;
using engine::ui::Node;
using engine::ui::Val;
namespace ui = client::ui;
namespace slider = client::ui::slider;
namespace cs = client::ecs::settings;

// Looks through all entities for a Name. With several matches the last one visited wins, so it
// suits names that occur once; without a match the result is the null entity.
Entity named(engine::World& w, std::string_view name) {
    Entity found = Entity::null();
    w.for_each_entity([&](Entity e) {
        if (auto* n = w.get<engine::Name>(e); n && n->value == name) found = e;
    });
    return found;
}

// Runs `f(ChildBuilder&)` under a fresh parent and applies the commands.
template <class F>
Entity under_parent(engine::World& w, F&& f) {
    // What f spawns is only recorded at first. The children exist in the world after apply(), so
    // lookups by name have to come after this function returns.
    engine::detail::CommandQueue queue;
    engine::Commands commands(w, queue);
    auto parent = commands.spawn(Node{});
    parent.with_children([&](engine::ChildBuilder& b) { f(b); });
    queue.apply(w);
    return parent.id();
}

TEST(Widgets, BordersOfButtonsFieldsAndBoxes) {
    auto theme = test_theme();
    // The widget functions return plain tuples of components, so each part can be read by type
    // with std::get, with no app or world needed.
    const auto one = Val::px(1), none = Val::px(0);
    EXPECT_EQ(std::get<Node>(ui::text_button(theme)).border, (engine::ui::UiRect{one, one, none, none}));
    EXPECT_EQ(std::get<Node>(ui::notification_box(theme)).border, (engine::ui::UiRect{one, one, none, none}));
    EXPECT_EQ(std::get<Node>(ui::edit_field(theme)).border, (engine::ui::UiRect{none, none, none, one}));
    // The middle number is the aspect ratio. The border is 1 px wide on all sides but transparent,
    // so colouring it later shows the outline without changing the button's size.
    auto image = ui::image_button({20, 1.5F, 300}, {});
    EXPECT_EQ(std::get<Node>(image).border, engine::ui::UiRect::all(one));
    EXPECT_EQ(std::get<ui::BorderColor>(image), ui::BorderColor::all(ui::transparent));
    EXPECT_EQ(std::get<Node>(image).aspect_ratio, 1.5F);
    EXPECT_EQ(std::get<engine::Name>(ui::text_button(theme)).value, "Text button");
    EXPECT_EQ(std::get<engine::Name>(ui::edit_field(theme)).value, "Edit field");
    auto text = ui::edit_field_text("name", {}, theme);
    EXPECT_EQ(std::get<ui::Text>(text).value, "name");
    EXPECT_EQ(std::get<ui::TextFont>(text).font_size, 20.0F);
}

TEST(Widgets, BackAndSettingsButtonsSitInTheTopLeftCorner) {
    engine::App app = shell_app();
    auto& w = app.world();
    auto theme = test_theme();
    under_parent(w, [&](engine::ChildBuilder& b) {
        ui::back_button(b, {}, theme, "Back");
        ui::spawn_settings_button(b, {}, theme, GameState::ShowLobbies);
    });
    Entity back = named(w, "Back button"), settings = named(w, "Settings button");
    ASSERT_FALSE(back.is_null());
    ASSERT_FALSE(settings.is_null());
    const Node& bn = *w.get<Node>(back);
    EXPECT_EQ(bn.position_type, engine::ui::PositionType::Absolute);
    EXPECT_EQ(bn.left, Val::px(10));
    EXPECT_EQ(bn.top, Val::px(10));
    // The two buttons must not overlap. In a window 1280 px wide, 10vw is 128 px: the back button
    // spans 10 to 138, and the settings button starts at 128 + 20 = 148, which leaves a gap of 10
    // px.
    EXPECT_EQ(bn.width, Val::vw(10));
    // 255 is the largest focus order, so Tab reaches the back button last, and the settings button
    // with 254 just before it.
    EXPECT_EQ(w.get<ui::FocusOrder>(back)->value, 255);
    const Node& sn = *w.get<Node>(settings);
    EXPECT_EQ(sn.left, Val::vw(10));
    EXPECT_EQ(sn.margin.left, Val::px(20));
    EXPECT_EQ(w.get<ui::FocusOrder>(settings)->value, 254);
    EXPECT_EQ(w.get<ui::OpenSettings>(settings)->origin, GameState::ShowLobbies);
    // Checked with ASSERT because the next line indexes the children. The single child is the text
    // that serves as the button's picture.
    ASSERT_EQ(w.children(settings).size(), 1u);
    EXPECT_EQ(w.get<ui::Text>(w.children(settings)[0])->value, "*");
    EXPECT_EQ(w.get<ui::Text>(w.children(back)[0])->value, "Back");
}

TEST(UiLayout, FullWindowTransparentAndCentred) {
    // The binding depends on the number and order of the components returned, so adding one to the
    // layout tuple means changing this line too.
    auto [node, bg, name, layers] = ui::ui_layout(engine::ui::FlexDirection::Column);
    EXPECT_EQ(node.width, Val::percent(100));
    EXPECT_EQ(node.height, Val::percent(100));
    EXPECT_EQ(node.align_items, engine::ui::AlignItems::Center);
    EXPECT_EQ(node.justify_content, engine::ui::JustifyContent::Center);
    EXPECT_EQ(bg.color, ui::transparent);
    EXPECT_EQ(name.value, "UI layout");
    EXPECT_EQ(layers, ui::ui_layers());
}

TEST(Label, TwoLabelsCloneTheStyle) {
    ui::LabelStyle style{ui::TextFont{{}, 18}, ui::TextColor{ui::Color{1, 0, 0, 1}}, ui::centered()};
    auto a = ui::label("a", style);
    // Changed between the two calls on purpose. The first label keeps 18, so a label copies the
    // style and one style object can be reused and adjusted.
    style.font.font_size = 30;
    auto b = ui::label("b", style);
    EXPECT_EQ(std::get<ui::TextFont>(a).font_size, 18);
    EXPECT_EQ(std::get<ui::TextFont>(b).font_size, 30);
    EXPECT_EQ(std::get<engine::Name>(a).value, "Label");
}

// ---- UI scale

TEST(UiScale, FactorFollowsTheLogicalHeight) {
    // The factor is the logical height divided by 1080, held between 1 and 3: 720 would give 0.67
    // and is raised to 1, 1440 gives 1.33, 2160 gives 2, and 4320 would give 4 and is cut to 3.
    for (auto [h, f] : std::vector<std::pair<float, float>>{{720, 1.0F}, {1440, 1440 / 1080.0F}, {2160, 2.0F}, {4320, 3.0F}})
        EXPECT_FLOAT_EQ(ui::scale::ui_factor_for_height(h), f) << h;
}

TEST(UiScale, WindowHeightScalesTheUiAndTheWorldTexts) {
    engine::App app = shell_app();
    app.init_resource<ui::UiScale>();
    app.add_plugins(ui::scale::UiScalePlugin{});
    auto& w = app.world();
    app.update();
    EXPECT_EQ(w.resource<ui::UiFactor>().value, 1.0F) << "no window: unchanged";
    engine::window::Window window;
    window.resolution = {3840, 4320, 2.0F, std::nullopt};  // 2160 logical
    Entity win = w.spawn(window, engine::window::PrimaryWindow{});
    Entity label = w.spawn(ui::ScaledText{14}, ui::TextFont{{}, 14});
    app.update();
    EXPECT_EQ(w.resource<ui::UiFactor>().value, 2.0F);
    EXPECT_EQ(w.resource<ui::UiScale>().value, 2.0F);
    // 14 * 2 = 28. The size is worked out from the unscaled value in ScaledText, not from the
    // current font size, so repeated changes of the factor do not multiply up.
    EXPECT_EQ(w.get<ui::TextFont>(label)->font_size, 28.0F);
    // The factor does not change in this frame, so reacting to factor changes alone would leave
    // the new text at 10. New texts have to be scaled as well.
    Entity late = w.spawn(ui::ScaledText{10}, ui::TextFont{{}, 10});
    app.update();
    EXPECT_EQ(w.get<ui::TextFont>(late)->font_size, 20.0F) << "a text spawned at factor 2";
    // 1440 physical pixels at scale factor 2 are 720 logical ones, which is below the lower limit,
    // so the factor becomes 1 and the label is back at 14.
    w.get_mut<engine::window::Window>(win)->resolution.physical_height = 1440;
    app.update();
    EXPECT_EQ(w.get<ui::TextFont>(label)->font_size, 14.0F);
    // With a second primary window there is no single height to follow. The 8000 px set below
    // would be 4000 logical and give a factor of 3, so a value still at 1 shows that the update
    // was skipped.
    w.spawn(engine::window::Window{}, engine::window::PrimaryWindow{});
    w.get_mut<engine::window::Window>(win)->resolution.physical_height = 8000;
    app.update();
    EXPECT_EQ(w.resource<ui::UiFactor>().value, 1.0F) << "two windows: nothing changes";
}

// ---- settings screen

struct SettingsScreenTest : ::testing::Test {
    TempDir dir;
    // Has to stay below dir, because members are initialised in the order of declaration and this
    // path is built from it.
    std::filesystem::path file = dir.path() / "settings.yml";
    engine::App app = shell_app(GameState::PreAuthentication);
    // The path variable is set before the plugin is added, so the tests work on a file in the
    // temporary folder. The volumes are assigned after the plugin, so they replace whatever it put
    // there; 0.333 is chosen because it is not a whole percentage.
    void SetUp() override {
        ::setenv("VORNA_SETTINGS_FILE", file.c_str(), 1);
        app.add_plugins(cs::SettingsPlugin{}, engine::ui::SliderPlugin{});
        app.world().resource_mut<client::settings::Settings>() = {0.333F, 1.0F};
        app.update();
    }
    void TearDown() override { ::unsetenv("VORNA_SETTINGS_FILE"); }
    // Setting the next state only files a request; the update carries it out, and with it the
    // spawning or removal of the screen.
    void go(GameState s) {
        app.world().resource<engine::NextState<GameState>>().set(s);
        app.update();
    }
    Entity slider_of(cs::VolumeSetting v) {
        for (Entity e : all_with<cs::VolumeSetting>(app.world()))
            if (*app.world().get<cs::VolumeSetting>(e) == v) return e;
        return Entity::null();
    }
    // Each percentage label stores the slider it belongs to, and that link is followed backwards
    // here. A slider without a label yields "?", which fails the comparison in a readable way.
    std::string percent_of(Entity s) {
        for (Entity e : all_with<cs::PercentLabel>(app.world()))
            if (app.world().get<cs::PercentLabel>(e)->slider == s) return app.world().get<ui::Text>(e)->value;
        return "?";
    }
    // Stands in for layout and pointer: the sizes are written by hand, and the start event has to
    // precede the movement. The value changes by px / (224 - 24), so -100 takes off 0.5 and 20
    // adds 0.1. The knob must remain the slider's third child for this to work.
    void drag(Entity s, float px) {
        auto& w = app.world();
        w.insert(s, engine::ui::ComputedNode{{0, 0, 224, 24}});  // 200 px of knob travel
        w.insert(w.children(s)[2], engine::ui::ComputedNode{{0, 0, 24, 24}});
        w.trigger(s, ui::Pointer<ui::DragStart>{});
        w.trigger(s, ui::Pointer<ui::Drag>{.event = ui::Drag{{px, 0}}});
    }
    // Binary mode keeps line ends as they are on disk, so the comparison is exact. A file that
    // does not exist reads as an empty string.
    std::string file_text() {
        std::ifstream in(file, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(SettingsScreenTest, ShowsTheCurrentValues) {
    go(GameState::Settings);
    ASSERT_EQ(all_with<cs::SettingsUi>(app.world()).size(), 1u);
    Entity music = slider_of(cs::VolumeSetting::MusicVolume);
    ASSERT_FALSE(music.is_null());
    EXPECT_FLOAT_EQ(app.world().get<ui::SliderValue>(music)->value, 0.333F);
    EXPECT_EQ(percent_of(music), "33%");
    EXPECT_EQ(percent_of(slider_of(cs::VolumeSetting::EffectsVolume)), "100%");
    EXPECT_FALSE(named(app.world(), "Music volume").is_null());
    EXPECT_FALSE(named(app.world(), "Effect volume").is_null());
    EXPECT_FALSE(named(app.world(), "Settings list").is_null());
}

TEST_F(SettingsScreenTest, DraggingChangesTheVolumeAndOnlyTheReleaseSaves) {
    go(GameState::Settings);
    Entity effects = slider_of(cs::VolumeSetting::EffectsVolume);
    drag(effects, -100);
    // The setting follows the drag at once, inside the event, while the percentage text is
    // refreshed only by the next update.
    EXPECT_FLOAT_EQ(app.world().resource<client::settings::Settings>().effects, 0.5F);
    EXPECT_FALSE(std::filesystem::exists(file)) << "nothing is written while dragging";
    app.update();
    EXPECT_EQ(percent_of(effects), "50%");
    app.world().trigger(effects, ui::Pointer<ui::DragEnd>{});
    // The save has happened by the time the trigger returns, with no update in between. Volumes
    // are written with two decimals, so the untouched 0.333 is stored as 0.33.
    EXPECT_EQ(file_text(), "audio:\n  music: 0.33\n  effects: 0.50\n");
}

TEST_F(SettingsScreenTest, ReleasingAtTheEndGivesExactlyZero) {
    go(GameState::Settings);
    Entity music = slider_of(cs::VolumeSetting::MusicVolume);
    // Far beyond the end of the track: 0.333 - 1000 / 200 is well below zero and is held at 0. The
    // setting is compared exactly, so no small remainder may be left over.
    drag(music, -1000);
    app.world().trigger(music, ui::Pointer<ui::DragEnd>{});
    app.update();
    EXPECT_EQ(app.world().resource<client::settings::Settings>().music, 0.0F);
    EXPECT_EQ(percent_of(music), "0%");
    EXPECT_EQ(file_text(), "audio:\n  music: 0.00\n  effects: 1.00\n");
}

TEST_F(SettingsScreenTest, AFailedSaveWarnsAndKeepsTheValue) {
    ::setenv("VORNA_SETTINGS_FILE", (dir.path() / "no-dir-file" / "x").c_str(), 1);
    // A plain file takes the place of the parent folder, so nothing can be created beneath it. The
    // variable is changed after SetUp, which works because the path is looked up again when
    // saving.
    dir.write("no-dir-file", "a file where a folder is expected");
    engine::log::Capture capture;
    go(GameState::Settings);
    Entity music = slider_of(cs::VolumeSetting::MusicVolume);
    drag(music, 20);
    app.world().trigger(music, ui::Pointer<ui::DragEnd>{});
    EXPECT_TRUE(capture.contains("Could not save the settings: "));
    // 0.333 + 20 / 200 = 0.433. The player's choice stays in force for this session even though it
    // could not be stored.
    EXPECT_FLOAT_EQ(app.world().resource<client::settings::Settings>().music, 0.433F);
}

TEST_F(SettingsScreenTest, BackLeadsToTheOriginAndLeavingRemovesTheScreen) {
    app.world().insert_resource(ui::SettingsOrigin{GameState::ShowLobbies});
    go(GameState::Settings);
    Entity back = named(app.world(), "Back button");
    // The back button receives its target when the screen is built, so the origin has to be in
    // place before the state changes.
    EXPECT_EQ(app.world().get<ui::BackAction>(back)->target, static_cast<std::uint8_t>(GameState::ShowLobbies));
    // Focus is placed on an entity that disappears with the screen. The resource must be removed
    // on leaving, or it would go on naming an entity that no longer exists.
    app.world().insert_resource(ui::FocusElement{back, {}});
    app.world().trigger(back, ui::Pointer<ui::Click>{});
    app.update();
    EXPECT_EQ(app.state<GameState>(), GameState::ShowLobbies);
    EXPECT_TRUE(all_with<cs::SettingsUi>(app.world()).empty());
    EXPECT_TRUE(all_with<cs::VolumeSetting>(app.world()).empty());
    EXPECT_FALSE(app.world().has_resource<ui::FocusElement>());
}

TEST_F(SettingsScreenTest, WithoutAnOriginBackLeadsToPreAuthentication) {
    go(GameState::Settings);
    Entity back = named(app.world(), "Back button");
    EXPECT_EQ(app.world().get<ui::BackAction>(back)->target, static_cast<std::uint8_t>(GameState::PreAuthentication));
}

TEST(PercentText, RoundsHalvesAwayAndNeverNegative) {
    EXPECT_EQ(cs::percent_text(0.333F), "33%");
    // 12.5 is exact in binary, so this is a true half and shows that it rounds up. The negative
    // input below is held at 0 and gives no minus sign.
    EXPECT_EQ(cs::percent_text(0.125F), "13%");
    EXPECT_EQ(cs::percent_text(1.0F), "100%");
    EXPECT_EQ(cs::percent_text(-0.2F), "0%");
    // Three-decimal values a drag leaves at a half round up.
    EXPECT_EQ(cs::percent_text(0.285F), "29%");
    // The float nearest to 0.145 is about 0.144999996, so rounding the plain product would give
    // 14%. The function has to make up for that tiny shortfall, and 0.285 and 0.005 fall just
    // below their halves in the same way.
    EXPECT_EQ(cs::percent_text(0.145F), "15%");
    EXPECT_EQ(cs::percent_text(0.005F), "1%");
}

// ---- performance indicator

TEST(PerformanceIndicator, AppearsAfterLoadingAndShowsFpsAndRtt) {
    namespace perf = client::ecs::perf_indicator;
    engine::App app = shell_app(GameState::LoadingPass2);
    app.add_plugins(perf::PerformanceIndicatorPlugin{});
    app.update();
    EXPECT_TRUE(all_with<perf::FpsText>(app.world()).empty()) << "nothing during loading";
    // Leaving the loading state is what brings the indicator up. Both values start as a dash, so a
    // missing measurement is not mistaken for zero.
    app.world().resource<engine::NextState<GameState>>().set(GameState::PreAuthentication);
    app.update();
    auto fps = all_with<perf::FpsText>(app.world());
    auto rtt = all_with<perf::RttText>(app.world());
    ASSERT_EQ(fps.size(), 1u);
    ASSERT_EQ(rtt.size(), 1u);
    EXPECT_EQ(app.world().get<ui::Text>(fps[0])->value, "-");
    EXPECT_EQ(app.world().get<ui::Text>(rtt[0])->value, "-") << "no round-trip time yet";
    // The time is held in seconds and shown in milliseconds with two decimals: 0.0235 * 1000 =
    // 23.50.
    app.world().insert_resource(client::resources::RoundTripTime{0.0235});
    app.world().insert_resource(engine::FrameTimeDiagnostics{{120, 2.0 / 121.0}, {120, 2.0 / 121.0}});
    // A single sample has nothing to be averaged with, so it appears unchanged.
    app.world().resource_mut<engine::FrameTimeDiagnostics>().fps.add(59.94);
    app.update();
    EXPECT_EQ(app.world().get<ui::Text>(rtt[0])->value, "23.50ms");
    EXPECT_EQ(app.world().get<ui::Text>(fps[0])->value, "59.94");
    EXPECT_FALSE(named(app.world(), "FPS").is_null());
    EXPECT_FALSE(named(app.world(), "RTT").is_null());
}

}  // namespace
