/*
 * Builds a headless app in a fixed order: the plugins that come with the asset collections, then
 * theme, settings, pictures, sounds, fonts and shared handles as world resources, then the game
 * plugins, and last the initial state. The spawn helpers fill that world afterwards. Weapons refer
 * to ships by network id, while a ship's Link holds its user's entity, so a user has to be spawned
 * before its ship. The crowd of spawn_match_scene follows from loop counters alone, which makes it
 * the same on each run. The last helpers look results up again by component, asset id or name.
 */
#pragma once
// A game screen without a GPU: a window of a chosen size, the asset collections with stand-in
// pictures of known sizes, the shared meshes and materials, the presentation plugins, in Game.
// Helpers spawn server entities with exactly the components the server-state handlers give them.
// Used by the unit tests, the benchmarks and the screen harness.

#include <fstream>
#include <iterator>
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
    // When false the app starts in ShipSelection instead, with the same resources and plugins in
    // place.
    bool enter_game = true;
    // Solid pictures with pixels (for drawing); otherwise sizes only.
    bool pixels = false;
    // Loads the pack's fonts from this folder when set (texts are drawn only with fonts).
    std::string fonts_dir;
};

// Gives each team, neutral and unknown a different colour, so a wrong faction lookup shows up as a
// wrong value. Fields not set here keep what test_theme gives them.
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
    // The pixel data stays at its default, so code that reads colours from an image needs a world
    // built with pixels set.
    render::Image image;
    image.width = w;
    image.height = h;
    return image;
}

// Runs no update itself: the caller spawns what it needs and calls update when it is ready.
inline engine::App world_app(const WorldOptions& o = {}) {
    engine::App app = engine::testing::headless_app();
    engine::window::Window window;
    window.resolution = {o.width, o.height, o.scale_factor};
    app.add_plugins(render::HeadlessPlugins{window});
    // Sets up the sound collection that is fetched below, before any handle can be added to it.
    app.init_asset<engine::AudioSource>();
    auto& w = app.world();
    const auto theme = world_theme();
    w.insert_resource(theme);
    w.insert_resource(settings::Settings{});

    auto& images = w.resource_mut<engine::Assets<render::Image>>();
    assets::TextureAssets textures;
    // Counts the pictures made, to give each its own colour. The first gets red 40 + 53 = 93,
    // green 30 + 97 = 127, blue 20 + 151 = 171. The remainders stop at 199, so the largest channel
    // is 239 and fits a byte. As 53, 97 and 151 share no factor with 200, colours repeat only
    // after 200 pictures.
    std::uint32_t n = 0;
    auto picture = [&](std::uint32_t width, std::uint32_t height) {
        ++n;
        if (!o.pixels) return sized(width, height);
        return render::Image::solid(width, height, std::uint8_t(40 + n * 53 % 200), std::uint8_t(30 + n * 97 % 200),
                                    std::uint8_t(20 + n * 151 % 200));
    };
    // Tells ship pictures by the class suffix of the path: "textures/human_sc.png" matches
    // "_sc.png", "textures/repair.png" matches none. A path that is nothing but the suffix does
    // not count.
    auto ship_picture = [](std::string_view path) {
        for (std::string_view kind : {"_sc.png", "_ds.png", "_cs.png", "_as.png", "_bs.png", "_sb.png"})
            if (path.size() > kind.size() && path.substr(path.size() - kind.size()) == kind) return true;
        return false;
    };
    // The table pairs a path with a pointer to member, so this loop fills the handle fields
    // without naming them. The assignments after it replace the handles whose pictures need sizes
    // of their own, so they must stay below.
    for (const auto& file : assets::TextureAssets::files) {
        // Pictures as wide as their references, as in the pack (children are placed for that).
        std::uint32_t side = 64;
        if (o.pixels && (ship_picture(file.path) || file.path == "textures/repair.png")) side = o.ship_reference_width;
        if (o.pixels && file.path.starts_with("textures/planet_")) side = o.planet_reference_width;
        textures.*file.field = images.add(picture(side, side));
    }
    // Without pixels this is 512 by 4 by default, so a scale taken from the height by mistake
    // would differ from one taken from the width. With pixels it has to be square to be drawn
    // properly.
    textures.human_sc = images.add(picture(o.ship_reference_width, o.pixels ? o.ship_reference_width : 4));
    textures.planet_earth = images.add(picture(o.planet_reference_width, o.pixels ? o.planet_reference_width : 4));
    textures.nebula = images.add(picture(o.nebula.x, o.nebula.y));
    textures.torpedo_sheet = images.add(picture(64 * 30, 64));
    // Smaller than its 512-pixel tiles: a solid picture looks the same at any size.
    textures.ship_explosion_sheet = images.add(picture(64 * 7, 64 * 7));
    auto& layouts = w.resource_mut<engine::Assets<render::TextureAtlasLayout>>();
    textures.torpedo_layout = layouts.add(assets::TextureAssets::torpedo_grid());
    textures.ship_explosion_layout = layouts.add(assets::TextureAssets::ship_explosion_grid());
    w.insert_resource(textures);

    auto& sounds = w.resource_mut<engine::Assets<engine::AudioSource>>();
    assets::AudioAssets audio;
    // The sources are empty, but each gets its own handle, and sounds_of tells sounds apart by
    // that id.
    for (const auto& file : assets::AudioAssets::files) audio.*file.field = sounds.add(engine::AudioSource{});
    w.insert_resource(audio);
    assets::FontAssets fonts;
    if (!o.fonts_dir.empty()) {
        auto& store = w.resource_mut<engine::Assets<engine::text::Font>>();
        for (const auto& file : assets::FontAssets::files) {
            // Keeps what follows the last slash of the pack path and looks for it in fonts_dir.
            // With no slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path is used.
            std::ifstream in(o.fonts_dir + "/" + std::string(file.path.substr(file.path.rfind('/') + 1)), std::ios::binary);
            auto loaded = engine::text::Font::load(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
            // A file that cannot be read yields no bytes. When the loader returns something other
            // than a font, the field keeps its default handle and the loop goes on.
            if (auto* font = std::get_if<engine::text::Font>(&loaded)) fonts.*file.field = store.add(std::move(*font));
        }
        w.insert_resource(render::DefaultFont{fonts.roboto_medium});
    }
    w.insert_resource(fonts);
    // Takes the same theme that went into the world, so the shared materials and later theme
    // lookups agree on the colours.
    w.insert_resource(assets::build_asset_handles(w.resource_mut<engine::Assets<render::Mesh>>(),
                                                  w.resource_mut<engine::Assets<render::ColorMaterial>>(), theme));

    namespace game = ecs::game;
    // Added after the resources above, so set-up code and systems of these plugins can already
    // find textures, sounds, fonts and shared handles.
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
    // The user is Team1 whatever the ship's faction: in the match scene ships go through four
    // teams while their users all stay in Team1.
    return w.spawn(model::user::Username{std::move(name)}, model::NetworkEntityId{id}, Faction::Team1,
                   ecs::game::GameElement{});
}

// Call sites use designated initialisers, which C++ wants in declaration order, so moving a field
// here breaks them.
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
    // An empty value means the component is left out altogether, which is not the same as a range
    // of 0.
    std::optional<std::uint16_t> scanner, cloak_scanner;
    std::uint64_t lifetime_ms = 5000;  // what the handlers give a ship after each packet
};

// A seen ship as the handlers make it (the own ship with its scan ranges).
inline engine::Entity spawn_ship(engine::World& w, const ShipSpec& s) {
    engine::Entity e = w.spawn(model::NetworkEntityId{s.id}, s.faction, s.type, ShipStatusSet{s.status},
                               s.position, Direction{s.direction}, model::moving::Velocity{0.0F},
                               model::Link{s.user}, model::combat::KillCount{0.0F}, model::Armies{0},
                               components::ShieldPercent{s.shield}, model::RemainingLifetime::from_millis(s.lifetime_ms),
                               ecs::game::GameElement{}, engine::Name{"Ship " + std::to_string(s.id)});
    // The own mark brings no scan ranges with it; set scanner and cloak_scanner as well when the
    // test needs them.
    if (s.own) w.insert(e, components::OwnShipEntity{});
    if (s.scanner) w.insert(e, model::ship::Scanner{*s.scanner});
    if (s.cloak_scanner) w.insert(e, model::ship::CloakScanner{*s.cloak_scanner});
    return e;
}

// The match scene of the benchmarks and the screen harness: 40 planets, 64 ships (the first the
// own ship) with their users, 200 torpedoes, 50 phasers, 20 beams and one exploding ship.
struct MatchScene {
    // Kept in spawn order, so ships[0] is the own ship and an index leads back to the network id.
    std::vector<engine::Entity> planets, ships, torpedoes, phasers, beams;
    // The same entity as ships.back(), not a further ship. It is spawned like the others, without
    // a Destroyed component.
    engine::Entity exploding;
};

// The id ranges do not overlap: ships 1 to 64, users 100 to 163, planets 1000 to 1039, torpedoes
// from 5000, phasers from 6000, beams from 7000. Keep them apart when raising a count.
inline MatchScene spawn_match_scene(engine::World& w) {
    MatchScene scene;
    // One hour in milliseconds, so nothing expires in the middle of a run.
    constexpr std::uint64_t hour = 3'600'000;
    const Faction teams[] = {Faction::Team1, Faction::Team2, Faction::Team3, Faction::Team4};
    for (std::uint32_t i = 0; i < 40; ++i) {
        // Eight columns by five rows centred on the origin: i = 9 is column 1, row 1, at -27500,
        // -18000. The casts to int matter, since i is unsigned and subtracting from it would wrap
        // instead of going negative.
        const float x = float(int(i % 8) * 11000 - 38500), y = float(int(i / 8) * 18000 - 36000);
        scene.planets.push_back(w.spawn(model::universe::Planet{"Planet " + std::to_string(i), std::uint8_t(i * 7)},
                                        Position{x, y}, teams[i % 4], model::Armies{std::uint8_t(i)},
                                        model::NetworkEntityId{1000 + i}, ecs::game::GameElement{}));
    }
    for (std::uint32_t i = 0; i < 64; ++i) {
        engine::Entity user = spawn_user(w, 100 + i, "pilot " + std::to_string(i));
        const float x = float(int(i % 8) * 1800 - 6300), y = float(int(i / 8) * 1100 - 3850);
        std::uint16_t status = ShipStatusSet::SHIELD;
        // The remainders mix the states: ships 11 and 56 are both repairing and cloaked. The first
        // 20 carry SPATIAL_FORCE to match the 20 beams below, which name ship ids 1 to 20.
        if (i % 5 == 1) status |= ShipStatusSet::REPAIRING;
        if (i % 9 == 2) status |= ShipStatusSet::CLOAKED;
        if (i < 20) status |= ShipStatusSet::SPATIAL_FORCE;
        // Shields run from 40 to 99 and start again at i = 60; directions stay below 360.
        ShipSpec spec{.id = 1 + i, .faction = teams[i % 4], .type = ShipType(i % 6), .position = {x, y},
                      .direction = float(i * 17 % 360), .status = status, .user = user, .own = i == 0,
                      .shield = std::uint8_t(40 + i % 60), .lifetime_ms = hour};
        // Moves the own ship from its grid place at -6300, -3850 to the origin.
        if (i == 0) {
            spec.position = {0, 0};
            spec.scanner = 8000;
            spec.cloak_scanner = 3000;
        }
        scene.ships.push_back(spawn_ship(w, spec));
    }
    // Owners go round the 64 ships. As 64 is a multiple of 4, a torpedo has the same team as its
    // owner: torpedo 70 belongs to ship index 6, and both take teams[2].
    for (std::uint32_t i = 0; i < 200; ++i)
        scene.torpedoes.push_back(w.spawn(
            ecs::game::GameElement{}, model::RemainingLifetime::from_millis(hour), teams[i % 4],
            model::torpedo::TorpedoOwnerNetworkEntityId{1 + i % 64},
            Position{float(int(i % 20) * 700 - 7000), float(int(i / 20) * 800 - 4000)}, Direction{float(i * 29 % 360)},
            model::moving::Velocity{1}, model::torpedo::Torpedo{}, model::NetworkEntityId{5000 + i}));
    for (std::uint32_t i = 0; i < 50; ++i)
        scene.phasers.push_back(w.spawn(ecs::game::GameElement{}, model::RemainingLifetime::from_millis(hour),
                                        components::Phaser{{float(int(i) * 300 - 7500), 5000}, 1 + i % 64},
                                        model::NetworkEntityId{6000 + i}));
    // Even counters give tractor beams, odd ones pressure beams, ten of each.
    for (std::uint32_t i = 0; i < 20; ++i)
        scene.beams.push_back(w.spawn(
            ecs::game::GameElement{}, model::RemainingLifetime::from_millis(hour),
            components::SpatialForceBeam{{float(int(i) * 500 - 5000), -6000}, 1 + i,
                                         i % 2 ? packets::server_packets::SpatialForceKind::Pressure
                                               : packets::server_packets::SpatialForceKind::Tractor},
            model::NetworkEntityId{7000 + i}));
    scene.exploding = scene.ships.back();
    return scene;
}

// Sounds spawned so far with this source, and their base volumes.
inline std::vector<float> sounds_of(engine::App& app, const engine::Handle<assets::AudioAsset>& source) {
    std::vector<float> out;
    auto& w = app.world();
    // Walks the entities that exist now, so a sound whose entity is already gone is not counted. A
    // player without a BaseVolume is passed over too.
    w.for_each_entity([&](engine::Entity e) {
        const auto* player = w.get<ui::AudioPlayer>(e);
        const auto* base = w.get<ecs::audio::BaseVolume>(e);
        if (player && base && player->source.id() == source.id()) out.push_back(base->value);
    });
    return out;
}

inline const assets::AudioAssets& audio_of(engine::App& app) { return app.world().resource<assets::AudioAssets>(); }

// The child of `parent` with that name.
inline engine::Entity child_named(engine::World& w, engine::Entity parent, std::string_view name) {
    // Looks at direct children, not deeper ones, and returns the first match. With no match the
    // result is a default Entity, which the caller has to tell from a real one.
    for (engine::Entity c : w.children(parent))
        if (const auto* n = w.get<engine::Name>(c); n && n->value == name) return c;
    return engine::Entity{};
}

}  // namespace client::testing
