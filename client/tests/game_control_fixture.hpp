/*
 * Gives tests a game screen they can drive frame by frame. The GameScreen constructor sets up
 * resources and plugins, spawns the camera, minimap, user and ship, and runs one frame to enter
 * the game state. Helpers then feed the input collector, call update() and hand back the packets
 * of the frame that matters. Packets travel from the systems as messages, through collect_packets,
 * into the SentPackets resource, which the helpers clear around their frames.
 */
#pragma once
// A headless game screen for the control, lock and HUD plugins: window 1280 x 720, a zoom camera
// 30000 world units wide at the world origin, the minimap sprite in the top-right corner, an own
// ship and user, input injected through the engine's collector, and every ClientPackets message
// that the systems write collected in order.

#include <glm/vec2.hpp>

#include <vector>

#include "client/components.hpp"
#include "client/ecs/game/camera.hpp"
#include "client/ecs/game/control.hpp"
#include "client/ecs/game/hud/mod.hpp"
#include "client/ecs/game/lock.hpp"
#include "client/game_state.hpp"
#include "client/resources.hpp"
#include "engine/app/testing.hpp"
#include "engine/input/input.hpp"
#include "engine/render/plugin.hpp"
#include "engine/ui/plugin.hpp"
#include "model/moving.hpp"
#include "model/shipstatus.hpp"
#include "packets/client_packets.hpp"
#include "shell_fixture.hpp"

namespace client::testing {

using packets::ClientPackets;

struct SentPackets {
    std::vector<ClientPackets> packets;
};

// Registered in engine::Last, so packets written earlier in a frame are in SentPackets when
// update() returns, and helpers can read them at once.
inline void collect_packets(engine::MessageReader<ClientPackets> reader, engine::ResMut<SentPackets> sent) {
    for (const auto& p : reader.read()) sent.get_mut().packets.push_back(p);
}

// The entity handles are public so that a test can change or despawn a part, for example the
// camera, between frames.
struct GameScreen {
    engine::App app = engine::testing::headless_app();
    engine::Entity window;
    engine::Entity camera;
    engine::Entity minimap;
    engine::Entity ship;
    engine::Entity user;

    // Plugins: the control and lock systems, and the HUD when `hud` is set.
    explicit GameScreen(bool hud = false, float scale_factor = 1.0F) {
        engine::window::Window w;
        // The resolution is stored in physical pixels: a scale factor of 1.5 gives 1920 x 1080,
        // while the logical size stays 1280 x 720.
        w.resolution = {std::uint32_t(1280 * scale_factor), std::uint32_t(720 * scale_factor), scale_factor,
                        std::nullopt};
        app.add_plugins(engine::render::HeadlessPlugins{w}, engine::ui::UiPlugin{});
        auto& world = app.world();
        world.insert_resource(test_theme());
        auto& themes = world.init_resource<engine::Assets<assets::theme::Theme>>();
        world.insert_resource(assets::ThemeAssets{themes.add(test_theme())});
        world.insert_resource(assets::AudioAssets{});
        world.insert_resource(assets::FontAssets{});
        world.insert_resource(assets::TextureAssets{});
        world.insert_resource(resources::VisibleHudElements{});
        world.init_resource<SentPackets>();
        // The message type is registered here by hand, because the plugins under test write it and
        // collect_packets reads it.
        app.add_message<ClientPackets>();
        app.init_state(game_state::GameState::Game);
        app.add_plugins(ecs::game::control::ControlPlugin{}, ecs::game::lock::LockPlugin{});
        if (hud) app.add_plugins(ecs::game::hud::HudPlugin{});
        app.add_systems(engine::Last, collect_packets);

        // The window entity is created by the plugins above and not by this constructor, so it is
        // looked up by its PrimaryWindow marker.
        world.for_each_entity([&](engine::Entity e) {
            if (world.has<engine::window::PrimaryWindow>(e)) window = e;
        });
        engine::render::Camera cam;
        cam.viewport = engine::render::Viewport{{0, 0}, {w.resolution.physical_width, w.resolution.physical_height}};
        engine::render::OrthographicProjection projection;
        // 30000 / 1280 and 16875 / 720 are both 23.4375, so a logical pixel covers the same world
        // distance in both directions. The cursor positions in the tests are computed with this
        // number.
        projection.scaling_mode = engine::render::ScalingFixed{30000.0F, 16875.0F};
        projection.near = 0.0F;
        projection.far = 1500.0F;
        // GlobalTransform is spawned with the same matrix as Transform, so the two agree from the
        // start.
        camera = world.spawn(cam, projection, engine::render::Transform::from_xyz(0, 0, 100),
                             engine::render::GlobalTransform{engine::render::Transform::from_xyz(0, 0, 100).matrix()},
                             ecs::game::ZoomCameraComponent{});
        // With a size of 256 and its centre 512 right of and 232 above the window centre, the
        // sprite reaches exactly to the right and top edges. In cursor coordinates, where y grows
        // downwards, that centre is (640 + 512, 360 - 232) = (1152, 128).
        minimap = world.spawn(engine::render::Transform::from_xyz(512, 232, -800), ecs::game::MiniMapComponent{});
        world.insert(minimap, engine::render::Sprite{.custom_size = glm::vec2{256, 256}});
        user = world.spawn(components::OwnUserEntity{}, model::faction::Faction::Team1);
        // The maximum of 12 matches the highest speed the digit keys can ask for, so by default it
        // does not cut them; tests for the limit replace it.
        ship = world.spawn(components::OwnShipEntity{}, model::shipstatus::ShipStatusSet{},
                           engine::render::Transform{}, model::moving::Position{}, model::moving::Direction{},
                           model::moving::Velocity{}, components::MaxVelocity{12}, model::faction::Faction::Team1);
        app.update();  // enters Game
        // Drops whatever the first frame sent, so a test starts with an empty list.
        sent().clear();
    }

    engine::World& world() { return app.world(); }
    engine::input::InputCollector& input() { return world().resource_mut<engine::input::InputCollector>(); }
    // Returns a reference into the resource; copy the vector before clearing it or running another
    // frame.
    std::vector<ClientPackets>& sent() { return world().resource_mut<SentPackets>().packets; }
    ecs::game::control::RequestedSpeed& requested() {
        return world().resource_mut<ecs::game::control::RequestedSpeed>();
    }
    ecs::game::lock::LockTarget& lock() { return world().resource_mut<ecs::game::lock::LockTarget>(); }
    resources::VisibleHudElements& hud() { return world().resource_mut<resources::VisibleHudElements>(); }

    // Moves the cursor (logical pixels) and runs a frame.
    void move_cursor(glm::vec2 logical) {
        // Scales by the window factor: at factor 2 the logical point (740, 360) is passed on as
        // (1480, 720).
        input().cursor_moved(logical * world().get<engine::window::Window>(window)->resolution.factor());
        app.update();
    }
    void cursor_outside() {
        input().cursor_left();
        app.update();
    }
    // Presses the keys in one frame (modifiers first), then releases them all in the next.
    std::vector<ClientPackets> keys(const std::vector<engine::input::KeyCode>& down) {
        sent().clear();
        for (auto k : down) input().key_down(k);
        app.update();
        // Copied before the release frame, so the result holds what the press caused. The release
        // is still needed: without it a second call with the same key would count as held, not as
        // newly pressed.
        auto out = sent();
        for (auto k : down) input().key_up(k);
        app.update();
        sent().clear();
        return out;
    }
    // A press in one frame and a release in the next; what the release frame sent.
    std::vector<ClientPackets> click(engine::input::MouseButton button) {
        input().mouse_button(button, engine::input::ButtonState::Pressed);
        app.update();
        // Discards the packets of the press frame, since commands are expected on release.
        sent().clear();
        input().mouse_button(button, engine::input::ButtonState::Released);
        app.update();
        auto out = sent();
        sent().clear();
        return out;
    }
    // Sends one vertical wheel event in a single frame. There is nothing to release, but a pixel
    // remainder stays in RequestedSpeed and affects the next call.
    std::vector<ClientPackets> wheel(engine::input::MouseScrollUnit unit, float dy) {
        sent().clear();
        input().wheel(unit, 0.0F, dy);
        app.update();
        auto out = sent();
        sent().clear();
        return out;
    }
};

inline ClientPackets set_speed(float v) { return ClientPackets{ClientPackets::SetSpeed{v}}; }
inline ClientPackets set_course(float v) { return ClientPackets{ClientPackets::SetCourse{v}}; }

}  // namespace client::testing
