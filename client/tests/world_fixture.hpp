#pragma once
// A headless game screen: a window of a chosen size, the asset collections with small stand-in
// pictures of known sizes, the shared meshes and materials, the presentation plugins, in Game.
// Helpers spawn server entities with exactly the components the server-state handlers give them.

#include <string>
#include <vector>

#include "client/assets/loading.hpp"
#include "client/components.hpp"
#include "client/ecs/animation.hpp"
#include "client/ecs/game/camera.hpp"
#include "client/ecs/game/dock.hpp"
#include "client/ecs/game/mod.hpp"
#include "client/ecs/game/movement.hpp"
#include "client/ecs/game/phaser.hpp"
#include "client/ecs/game/planet.hpp"
#include "client/ecs/game/ship.hpp"
#include "client/ecs/game/spatial_force.hpp"
#include "client/ecs/game/torpedo.hpp"
#include "client/resources.hpp"
#include "engine/app/testing.hpp"
#include "engine/render/plugin.hpp"
#include "model/combat.hpp"
#include "model/model.hpp"
#include "model/universe.hpp"
#include "model/user.hpp"
#include "shared/lifetime.hpp"
#include "shell_fixture.hpp"

namespace client::testing {

namespace render = engine::render;
using model::faction::Faction;
using model::moving::Direction;
using model::moving::Position;
using model::ship::ShipType;
using model::shipstatus::ShipStatusSet;

struct WorldOptions {
    std::uint32_t width = 1280, height = 720;
    float scale_factor = 1.0F;
    std::uint32_t ship_reference_width = 512;   // of "textures/human_sc.png"
    std::uint32_t planet_reference_width = 512;  // of "textures/planet_earth.png"
    glm::uvec2 nebula{2048, 1024};
    bool enter_game = true;
};

inline assets::theme::Theme world_theme() {
    assets::theme::Theme t = test_theme();
    t.team1_color = {1, 0, 0, 1};
    t.team2_color = {0, 1, 0, 1};
    t.team3_color = {0, 0, 1, 1};
    t.team4_color = {1, 1, 0, 1};
    t.neutral_color = {0.5F, 0.5F, 0.5F, 1};
    t.unknown_color = {1, 0, 1, 1};
    return t;
}

// An image of that size without pixel data (headless drawing reads sizes only).
inline render::Image sized(std::uint32_t w, std::uint32_t h) {
    render::Image image;
    image.width = w;
    image.height = h;
    return image;
}

inline engine::App world_app(const WorldOptions& o = {}) {
    engine::App app = engine::testing::headless_app();
    engine::window::Window window;
    window.resolution = {o.width, o.height, o.scale_factor};
    app.add_plugins(render::HeadlessPlugins{window});
    app.init_asset<engine::AudioSource>();
    auto& w = app.world();
    const auto theme = world_theme();
    w.insert_resource(theme);
    w.insert_resource(settings::Settings{});

    auto& images = w.resource_mut<engine::Assets<render::Image>>();
    assets::TextureAssets textures;
    for (const auto& file : assets::TextureAssets::files) textures.*file.field = images.add(sized(64, 64));
    textures.human_sc = images.add(sized(o.ship_reference_width, 4));
    textures.planet_earth = images.add(sized(o.planet_reference_width, 4));
    textures.nebula = images.add(sized(o.nebula.x, o.nebula.y));
    auto& layouts = w.resource_mut<engine::Assets<render::TextureAtlasLayout>>();
    textures.torpedo_layout = layouts.add(assets::TextureAssets::torpedo_grid());
    textures.ship_explosion_layout = layouts.add(assets::TextureAssets::ship_explosion_grid());
    w.insert_resource(textures);

    auto& sounds = w.resource_mut<engine::Assets<engine::AudioSource>>();
    assets::AudioAssets audio;
    for (const auto& file : assets::AudioAssets::files) audio.*file.field = sounds.add(engine::AudioSource{});
    w.insert_resource(audio);
    w.insert_resource(assets::FontAssets{});
    w.insert_resource(assets::build_asset_handles(w.resource_mut<engine::Assets<render::Mesh>>(),
                                                  w.resource_mut<engine::Assets<render::ColorMaterial>>(), theme));

    namespace game = ecs::game;
    app.add_plugins(shared::lifetime::LifetimePlugin{}, ecs::animation::AnimationPlugin{},
                    game::camera::GameCameraPlugin{}, game::dock::DockPlugin{},
                    game::movement::ClientMovementPlugin{}, game::phaser::PhaserPlugin{},
                    game::planet::PlanetPlugin{}, game::ship::ShipPlugin{}, game::spatial_force::SpatialForcePlugin{},
                    game::torpedo::TorpedoPlugin{});
    app.init_state(o.enter_game ? game_state::GameState::Game : game_state::GameState::ShipSelection);
    return app;
}

// A user entity as the handlers make it.
inline engine::Entity spawn_user(engine::World& w, std::uint32_t id, std::string name = "pilot") {
    return w.spawn(model::user::Username{std::move(name)}, model::NetworkEntityId{id}, Faction::Team1,
                   ecs::game::GameElement{});
}

struct ShipSpec {
    std::uint32_t id = 1;
    Faction faction = Faction::Team1;
    ShipType type = ShipType::Scout;
    Position position{};
    float direction = 0.0F;
    std::uint16_t status = 0;
    engine::Entity user = engine::Entity{};
    bool own = false;
    std::uint8_t shield = 100;
    std::optional<std::uint16_t> scanner, cloak_scanner;
};

// A seen ship as the handlers make it (the own ship with its scan ranges).
inline engine::Entity spawn_ship(engine::World& w, const ShipSpec& s) {
    engine::Entity e = w.spawn(model::NetworkEntityId{s.id}, s.faction, s.type, ShipStatusSet{s.status},
                               s.position, Direction{s.direction}, model::moving::Velocity{0.0F},
                               model::Link{s.user}, model::combat::KillCount{0.0F}, model::Armies{0},
                               components::ShieldPercent{s.shield}, model::RemainingLifetime::from_millis(5000),
                               ecs::game::GameElement{}, engine::Name{"Ship " + std::to_string(s.id)});
    if (s.own) w.insert(e, components::OwnShipEntity{});
    if (s.scanner) w.insert(e, model::ship::Scanner{*s.scanner});
    if (s.cloak_scanner) w.insert(e, model::ship::CloakScanner{*s.cloak_scanner});
    return e;
}

// Sounds spawned so far with this source, and their base volumes.
inline std::vector<float> sounds_of(engine::App& app, const engine::Handle<assets::AudioAsset>& source) {
    std::vector<float> out;
    auto& w = app.world();
    w.for_each_entity([&](engine::Entity e) {
        const auto* player = w.get<ui::AudioPlayer>(e);
        const auto* base = w.get<ecs::audio::BaseVolume>(e);
        if (player && base && player->source.id() == source.id()) out.push_back(base->value);
    });
    return out;
}

inline const assets::AudioAssets& audio_of(engine::App& app) { return app.world().resource<assets::AudioAssets>(); }

// The single entity with T (fails the test when there is not exactly one).
template <class T>
engine::Entity only(engine::World& w) {
    auto all = all_with<T>(w);
    EXPECT_EQ(all.size(), 1U) << "entities with the component";
    return all.empty() ? engine::Entity{} : all.front();
}

// The child of `parent` with that name.
inline engine::Entity child_named(engine::World& w, engine::Entity parent, std::string_view name) {
    for (engine::Entity c : w.children(parent))
        if (const auto* n = w.get<engine::Name>(c); n && n->value == name) return c;
    return engine::Entity{};
}

}  // namespace client::testing
