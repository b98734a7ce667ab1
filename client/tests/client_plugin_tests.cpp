/*
 * Runs client systems inside a headless engine app, first a single system and then the whole
 * ClientPlugin. The tests drive time with advance() and frames with update(), then read states and
 * resources from the world. client_app() builds the full setup: engine plugins, stand-alone input
 * resources, the client plugin and finally the global resources. The last test covers the asset
 * root path and needs no app.
 */
#include <gtest/gtest.h>

#include "client/assets/mod.hpp"
#include "client/ecs/mod.hpp"
#include "client/lib.hpp"
#include "client/ui/mod.hpp"
#include "engine/app/testing.hpp"
#include "engine/asset/plugin.hpp"
#include "engine/audio/audio.hpp"
#include "engine/input/input.hpp"
#include "engine/log/log.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/components.hpp"
#include "engine/render/plugin.hpp"
#include "shared/tick_counter.hpp"

namespace {

using client::game_state::GameState;
using client::resources::SwitchGameStateTimer;
using namespace std::chrono_literals;

// Advances to 2990 ms, just short of the 3000 ms timer, then by 20 ms to 3010 ms, past it. The
// system has to remove the timer resource when it switches; its run condition is the existence of
// that resource, so it stops running afterwards.
TEST(SwitchGameState, SwitchesToTheTargetWhenTheTimerEnds) {
    auto app = engine::testing::headless_app();
    app.init_state(GameState::Game);
    app.add_systems(engine::Update, engine::system(client::ecs::switch_game_state)
                                        .run_if(engine::resource_exists<SwitchGameStateTimer>));
    app.insert_resource(SwitchGameStateTimer{engine::Timer::once(engine::Duration::from_millis(3000)),
                                             GameState::ShipSelection});
    // Created before time advances, because the message is logged during the second step.
    engine::log::Capture capture;
    app.advance(2990ms);
    EXPECT_EQ(app.state<GameState>(), GameState::Game);
    EXPECT_TRUE(app.world().has_resource<SwitchGameStateTimer>());
    app.advance(20ms);
    EXPECT_EQ(app.state<GameState>(), GameState::ShipSelection);
    EXPECT_FALSE(app.world().has_resource<SwitchGameStateTimer>());
    EXPECT_TRUE(capture.contains("Game state timer, switching to ShipSelection"));
}

// The client plugin over a headless engine without asset files.
engine::App client_app() {
    auto app = engine::testing::headless_app();
    // The asset folder does not exist and audio is simulated, so the tests depend on neither files
    // nor a sound device.
    app.add_plugins(engine::render::RenderDataPlugin{}, engine::AssetPlugin{.file_path = "/nonexistent"},
                    engine::AudioPlugin{.simulated = true});
    // What the engine's input plugin provides in the real client.
    app.insert_resource(engine::input::ButtonInput<engine::input::KeyCode>{});
    app.insert_resource(engine::input::AccumulatedMouseScroll{});
    app.add_message<engine::input::KeyboardInput>();
    // What the shared lifetime plugin provides in the real client.
    app.init_resource<shared::TickCounter>();
    app.add_plugins(client::ecs::ClientPlugin{});
    // A default LoadedConfiguration is used, which keeps the tests independent of configuration
    // files and the environment.
    client::insert_global_resources(app, client::cfg::LoadedConfiguration{});
    return app;
}

// A pending switch is kept across an ordinary state change but dropped on entering ShowLobbies.
// Otherwise a timer from an earlier game could pull the player out of the lobby list.
TEST(ClientPlugin, APendingSwitchSurvivesStateChangesButNotTheLobbyList) {
    auto app = client_app();
    app.update();
    // Leaving the first loading state makes the loaded theme the Theme resource.
    auto theme = app.world().resource_mut<engine::Assets<client::assets::theme::Theme>>().add({});
    app.insert_resource(client::assets::ThemeAssets{theme});
    // At 60 seconds the timer cannot run out during the few updates below, so its disappearance
    // must come from the state change.
    app.insert_resource(SwitchGameStateTimer{engine::Timer::once(engine::Duration::from_millis(60000)),
                                             GameState::ShipSelection});
    // Requests a state and runs a frame to apply it. A failed ASSERT inside the lambda leaves just
    // the lambda, so the test itself goes on.
    auto go = [&](GameState state) {
        app.world().resource<engine::NextState<GameState>>().set(state);
        app.update();
        ASSERT_EQ(app.state<GameState>(), state);
    };
    // A state that starts nothing of its own (entering ConnectGameServer without a server would
    // fall back to the lobby, which drops the switch too).
    go(GameState::AwaitJoin);
    EXPECT_TRUE(app.world().has_resource<SwitchGameStateTimer>());
    go(GameState::ShowLobbies);
    EXPECT_FALSE(app.world().has_resource<SwitchGameStateTimer>());
    // 61 seconds exceed the original 60, so a switch that had survived anywhere would now show as
    // ShipSelection.
    app.advance(std::chrono::seconds{61});
    EXPECT_EQ(app.state<GameState>(), GameState::ShowLobbies);
}

TEST(ClientPlugin, BuildsEveryPluginAndSpawnsTheUiCamera) {
    auto app = client_app();
    app.update();
    auto& w = app.world();
    auto cameras = engine::Query<const engine::render::Camera, const engine::Name, const engine::render::RenderLayers,
                                 engine::With<engine::render::Camera2d>>(w, {0, w.change_tick()});
    // Guards the dereference of single() below, which needs exactly one match.
    ASSERT_EQ(cameras.size(), 1U);
    auto [camera, name, layers] = *cameras.single();
    EXPECT_EQ(camera.order, 2);
    EXPECT_EQ(camera.msaa_samples, 4U);
    EXPECT_EQ(name.as_str(), "UI Camera");
    EXPECT_EQ(layers, client::ui::ui_layers());
    // One update is enough to enter the first state, but not to leave it, since no assets were
    // loaded.
    EXPECT_EQ(app.state<GameState>(), GameState::LoadingPass1);
    EXPECT_FALSE(w.resource<client::resources::OwnId>().value.has_value());
    ASSERT_TRUE(w.has_resource<client::resources::RoundTripTime>()) << "the indicator shows 0.00ms until a measurement";
    EXPECT_EQ(w.resource<client::resources::RoundTripTime>().secs, 0.0);
    EXPECT_TRUE(w.resource<client::resources::MessageBuffer>().messages.empty());
    const auto& hud = w.resource<client::resources::VisibleHudElements>();
    EXPECT_TRUE(hud.teamlist && hud.messages && !hud.refit);
    EXPECT_TRUE(w.resource<client::resources::ServerState>().ships.empty());
}

TEST(ResolveAssetRoot, RelativePathsLieUnderTheWorkingDirectory) {
    EXPECT_EQ(client::resolve_asset_root("/opt/assets"), "/opt/assets");
    // The path is joined without being normalised, so the "./" stays inside the result: /work
    // becomes /work/./assets. An absolute path is returned as given.
    EXPECT_EQ(client::resolve_asset_root("./assets"), (std::filesystem::current_path() / "./assets").string());
}

}  // namespace
