// One game-screen frame of the control, lock and HUD systems: 64 users with ships in the team
// list, every gauge's value changing every frame, a lock steering, the cursor over the zoom view.
// The baseline is the same app's frame without those plugins, measured in the same run; the
// frame with them should stay under 0.3 ms of CPU.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "client/components.hpp"
#include "client/ecs/game/camera.hpp"
#include "client/ecs/game/control.hpp"
#include "client/ecs/game/hud/mod.hpp"
#include "client/ecs/game/lock.hpp"
#include "client/game_state.hpp"
#include "client/resources.hpp"
#include "engine/app/testing.hpp"
#include "engine/input/plugin.hpp"
#include "engine/render/plugin.hpp"
#include "engine/window/plugin.hpp"
#include "model/combat.hpp"
#include "model/model.hpp"
#include "model/moving.hpp"
#include "model/shipstatus.hpp"
#include "model/universe.hpp"
#include "model/user.hpp"
#include "packets/client_packets.hpp"

namespace {

namespace game = client::ecs::game;
namespace components = client::components;
using model::faction::Faction;

// State that outlives one frame. `ships` holds all 64 ships in id order, the own ship included, so
// `ship` is the same entity as `ships[0]`; `step` writes gauges through the one and kill counts
// through the other.
struct Scene {
    engine::App app = engine::testing::headless_app();
    engine::Entity ship;
    std::vector<engine::Entity> ships;
};

// Runs in Last and reads out each packet written during the frame. It is registered with and
// without the measured plugins, so its cost is in the baseline too.
void drain(engine::MessageReader<packets::ClientPackets> packets) {
    for (const auto& p : packets.read()) benchmark::DoNotOptimize(&p);
}

// Both variants get the same resources, entities and two warm-up updates; only the three plugins
// and the lock target depend on `with_systems`. Anything added here outside those two conditions
// therefore lands in both measurements and cancels out of the comparison.
void build(Scene& s, bool with_systems) {
    engine::window::Window window;
    window.physical_cursor_position = glm::vec2{700, 300};
    s.app.add_plugins(engine::window::HeadlessWindowPlugin{window}, engine::input::InputPlugin{},
                      engine::render::RenderDataPlugin{});
    auto& w = s.app.world();
    w.insert_resource(client::assets::theme::Theme{});
    w.insert_resource(client::assets::AudioAssets{});
    w.insert_resource(client::assets::FontAssets{});
    w.insert_resource(client::assets::TextureAssets{});
    w.insert_resource(client::resources::VisibleHudElements{});
    s.app.add_message<packets::ClientPackets>();
    s.app.add_systems(engine::Last, drain);
    s.app.init_state(client::game_state::GameState::Game);
    if (with_systems)
        s.app.add_plugins(game::control::ControlPlugin{}, game::lock::LockPlugin{}, game::hud::HudPlugin{});

    engine::render::Camera camera;
    camera.viewport = engine::render::Viewport{{0, 0}, {1280, 720}};
    engine::render::OrthographicProjection projection;
    // The fixed area has the viewport's proportions: 30000 / 1280 and 16875 / 720 are both 23.4375
    // world units per pixel, so nothing is stretched.
    projection.scaling_mode = engine::render::ScalingFixed{30000.0F, 16875.0F};
    w.spawn(camera, projection, engine::render::Transform{}, engine::render::GlobalTransform{},
            game::ZoomCameraComponent{});
    engine::render::Sprite minimap;
    minimap.custom_size = glm::vec2{256, 256};
    // The sprite spans 512 ± 128 and 232 ± 128, that is x 384 to 640 and y 104 to 360. This is the
    // top right corner of a 1280 x 720 area centred on the origin.
    w.spawn(std::move(minimap), engine::render::Transform::from_xyz(512, 232, -800), game::MiniMapComponent{});
    for (std::uint32_t id = 1; id <= 64; ++id) {
        const auto faction = Faction(id % 4);
        const engine::Entity user =
            w.spawn(model::user::Username{fmt::format("pilot {}", id)}, faction, model::combat::TotalKillCount{id * 7},
                    model::combat::TotalDeathCount{id}, model::combat::TotalWinCount{id % 5},
                    model::combat::TotalMatchLossCount{id % 3}, model::NetworkEntityId{id});
        // The user has to be spawned first because the ship's Link stores its entity.
        const engine::Entity ship = w.spawn(model::Link{user}, model::ship::ShipType(id % 6),
                                            model::combat::KillCount{0.0F}, model::Armies{0});
        s.ships.push_back(ship);
        // Only the first pair is the player's own. The other 63 ships carry no position or status,
        // just what links them to a user and a kill count.
        if (id == 1) {
            w.insert(user, components::OwnUserEntity{});
            w.insert(ship, components::OwnShipEntity{}, model::shipstatus::ShipStatusSet{}, engine::render::Transform{},
                     model::moving::Position{}, model::moving::Direction{}, model::moving::Velocity{3.0F},
                     components::MaxVelocity{12});
            s.ship = ship;
        }
    }
    const engine::Entity planet = w.spawn(model::universe::Planet{}, model::moving::Position{20000, 30000});
    s.app.update();  // enters Game: the HUD is built
    // Set after the update that enters Game and followed by one more update, so the lock already
    // has a target in the first timed frame.
    if (with_systems) w.resource_mut<game::lock::LockTarget>().target = planet;
    s.app.update();
}

void step(Scene& s, std::uint32_t frame) {
    auto& w = s.app.world();
    // Runs from 0 to 100 and wraps. The factors 3, 7 and 11 share no divisor with 101, so those
    // gauges also change on each frame: frame 50 gives velocity 150 % 101 = 49, phaser heat 47 and
    // torpedo heat 45. The products are reduced as int before the narrowing cast.
    const auto p = std::uint8_t(frame % 101);
    w.insert(s.ship, components::ShieldPercent{p}, components::HullPercent{std::uint8_t(100 - p)},
             components::EnergyPercent{p}, components::VelocityPercent{std::uint8_t((p * 3) % 101)},
             components::EngineHeatPercent{p}, components::PhaserHeatPercent{std::uint8_t((p * 7) % 101)},
             components::TorpedoHeatPercent{std::uint8_t((p * 11) % 101)},
             model::moving::Direction{float(frame % 360)});
    // Each count moves through 0 to 9.75 in quarters, offset by the ship's index: in frame 50 ship
    // 0 has 2.5 and ship 39 has 2.25.
    for (std::size_t i = 0; i < s.ships.size(); ++i)
        w.insert(s.ships[i], model::combat::KillCount{float((frame + i) % 40) * 0.25F});
    s.app.update();
}

void run(benchmark::State& state, bool with_systems) {
    Scene scene;
    build(scene, with_systems);
    std::uint32_t frame = 0;
    // Building the scene stays outside the timed loop, but the inserts in `step` are inside it for
    // both variants. The difference between the two results is thus the plugins' work, including
    // their reaction to the changed components.
    for (auto _ : state) step(scene, ++frame);
    state.SetItemsProcessed(state.iterations());
}

void BM_FrameWithoutControlAndHud(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_FrameWithoutControlAndHud)->Unit(benchmark::kMicrosecond);

void BM_FrameWithControlLockAndHud(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_FrameWithControlLockAndHud)->Unit(benchmark::kMicrosecond);

}  // namespace
