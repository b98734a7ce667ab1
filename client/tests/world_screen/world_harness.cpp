// The game screen's presentation plugins in a real window, from the Game state, over a scripted
// world spawned as the server-state handlers spawn it; the frames are read back from the window
// and checked at the pixels the drawing rules give (zoom view and minimap). Prints one line per
// check ("ok <name>" or "FAIL <name>: ...") and exits with 0 when all pass.
// Usage: client_world_harness <width> <height> <scale factor> <ui factor>
#include <SDL.h>
#include <epoxy/gl.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>

#include "client/ecs/camera.hpp"
#include "client/ecs/game/faction_colors.hpp"
#include "client/ecs/mod.hpp"
#include "client/ui/scale.hpp"
#include "engine/render/renderer.hpp"
#include "engine/input/sdl_input.hpp"
#include "engine/window/sdl_window.hpp"
#include "shared/movement.hpp"
#include "world_scene.hpp"

namespace {

using namespace client::testing;
using client::game_state::GameState;
namespace game = client::ecs::game;
using Rgb = std::array<int, 3>;

// One frame as read back from the window. Coordinates given to it count from the top, as in View,
// though the rows are stored the other way round.
struct Screen {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // bottom row first, RGBA

    // Flips the row: in a 720-pixel window, 0 from the top is stored row 719. Points outside the
    // window are clamped to the nearest edge pixel, so a box search near the border stays inside
    // the buffer.
    Rgb at(int x, int y_from_top) const {
        x = std::clamp(x, 0, int(width) - 1);
        const int y = std::clamp(int(height) - 1 - y_from_top, 0, int(height) - 1);
        const std::uint8_t* p = &pixels[(std::size_t(y) * width + std::size_t(x)) * 4];
        return {p[0], p[1], p[2]};
    }
};

// The largest difference in one channel, not a sum: 10,20,30 against 12,25,29 gives 5. A tolerance
// therefore limits each channel by itself.
int distance(Rgb a, Rgb b) {
    return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

std::string text(Rgb c) { return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]); }

// Blending and tinting are worked out on linear values, so stored sRGB bytes pass through here
// first and through to_srgb afterwards.
float to_linear(int c) { return render::srgb_to_linear(float(c) / 255.0F); }
int to_srgb(float l) { return int(std::lround(render::linear_to_srgb(std::clamp(l, 0.0F, 1.0F)) * 255.0F)); }

// The colour of a solid picture.
Rgb picture_color(engine::World& w, const engine::Handle<render::Image>& image) {
    // The first pixel stands for the whole picture, which holds because the picture is solid. The
    // image must exist and carry pixels, hence the pixels option in main.
    const auto* i = w.resource<engine::Assets<render::Image>>().get(image.id());
    return {i->pixels[0], i->pixels[1], i->pixels[2]};
}

// A picture tinted by a linear colour.
Rgb tinted(Rgb picture, render::LinearRgba tint) {
    // Multiplies channel by channel in linear space and leaves the tint's alpha out, so it fits
    // pictures drawn opaque.
    return {to_srgb(to_linear(picture[0]) * tint.r), to_srgb(to_linear(picture[1]) * tint.g),
            to_srgb(to_linear(picture[2]) * tint.b)};
}

Rgb srgb_of(render::LinearRgba c) { return {to_srgb(c.r), to_srgb(c.g), to_srgb(c.b)}; }

// Counts failures and carries on, so one run reports on each check; main turns the count into the
// exit code.
struct Checks {
    int failures = 0;
    void expect(bool ok, const std::string& name, const std::string& detail) {
        // endl flushes, so lines already printed survive if a later step ends the program early.
        std::cout << (ok ? "ok " : "FAIL ") << name << (ok ? "" : ": " + detail) << std::endl;
        if (!ok) ++failures;
    }
    void color(const Screen& s, const std::string& name, glm::vec2 at, Rgb expected, int tolerance = 6) {
        // A point is taken to the pixel that contains it: 640.7 reads pixel 640.
        const Rgb got = s.at(int(std::floor(at.x)), int(std::floor(at.y)));
        expect(distance(got, expected) <= tolerance, name,
               "at " + std::to_string(int(at.x)) + "," + std::to_string(int(at.y)) + " expected " + text(expected) +
                   " got " + text(got));
    }
    // Some pixel in the box around `at` is closer to `expected` than `tolerance`.
    void somewhere(const Screen& s, const std::string& name, glm::vec2 at, glm::ivec2 half, Rgb expected,
                   int tolerance) {
        // Above the largest possible distance of 255, so the first pixel looked at always replaces
        // it. A half size of 3 by 3 searches 7 by 7 pixels, and a distance equal to the tolerance
        // still passes.
        int best = 1000;
        for (int dy = -half.y; dy <= half.y; ++dy)
            for (int dx = -half.x; dx <= half.x; ++dx)
                best = std::min(best, distance(s.at(int(at.x) + dx, int(at.y) + dy), expected));
        expect(best <= tolerance, name, "nothing near " + text(expected) + " around " + std::to_string(int(at.x)) +
                                            "," + std::to_string(int(at.y)) + " (closest " + std::to_string(best) + ")");
    }
    // Some pixel in the box differs from `other` by more than `margin`.
    void changed_somewhere(const Screen& s, const std::string& name, glm::vec2 at, glm::ivec2 half, Rgb other,
                           int margin) {
        // One pixel that stands out is enough, which suits thin lines whose exact pixel depends on
        // rounding.
        int most = 0;
        for (int dy = -half.y; dy <= half.y; ++dy)
            for (int dx = -half.x; dx <= half.x; ++dx)
                most = std::max(most, distance(s.at(int(at.x) + dx, int(at.y) + dy), other));
        expect(most > margin, name, "all like " + text(other) + " around " + std::to_string(int(at.x)) + "," +
                                        std::to_string(int(at.y)));
    }
    void differs(const Screen& s, const std::string& name, glm::vec2 at, Rgb other, int margin) {
        const Rgb got = s.at(int(at.x), int(at.y));
        expect(distance(got, other) > margin, name, "still " + text(got) + " like " + text(other));
    }
};

// Works out by itself where a world point should land on the screen, for the checks to compare
// with what was drawn.
struct View {
    float width, height;  // physical
    std::uint32_t side;
    // A world point in the zoom view (camera at the origin), physical pixels from the top-left.
    glm::vec2 zoom(float x, float y) const {
        // The window's width spans 30000 world units, and world y points up while screen y points
        // down. At 1280 by 720, the point 3000,1500 lies 128 pixels right of and 64 above the
        // centre, at 768,296.
        const float p = width / 30000.0F;
        return {width / 2 + x * p, height / 2 - y * p};
    }
    glm::vec2 minimap(float x, float y) const {
        // The sprite's centre: its translation from the window's centre, in whole pixels.
        const float s = float(side);
        // Puts the minimap in the top right corner. At 1280 by 720 with a side of 200 the centre
        // is 640 + 640 - 100 = 1180 across and 360 - 360 + 100 = 100 down.
        const float cx = width / 2 + std::floor(width / 2) - std::floor(s / 2);
        const float cy = height / 2 - std::floor(height / 2) + std::floor(s / 2);
        // The side spans 100000 world units: with a side of 200, the point -45000,45000 lies 90
        // pixels left of and 90 above the minimap's centre.
        return {cx + x / 100000 * s, cy - y / 100000 * s};
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Exit code 2 means wrong usage; 1 means that the window did not open or a check failed.
    if (argc < 5) {
        std::fprintf(stderr, "usage: client_world_harness <width> <height> <scale factor> <ui factor>\n");
        return 2;
    }
    const std::uint32_t width = std::uint32_t(std::stoul(argv[1])), height = std::uint32_t(std::stoul(argv[2]));
    const float factor = std::stof(argv[3]), ui_factor = std::stof(argv[4]);

    engine::window::Window settings;
    settings.title = "world harness";
    settings.resolution = {width, height};
    settings.maximize_request = false;
    // The size is read once below and then used for the app, the pixel buffer and the view, so it
    // must not change during the run.
    settings.resizable = false;
    settings.present_mode = engine::window::PresentMode::AutoNoVsync;
    auto opened = engine::window::SdlWindow::open(settings);
    if (auto* error = std::get_if<std::string>(&opened)) {
        std::fprintf(stderr, "%s\n", error->c_str());
        return 1;
    }
    auto& window = std::get<engine::window::SdlWindow>(opened);
    // The size the window really has in physical pixels, which can differ from the one asked for.
    // Everything after this uses it instead of the arguments.
    const glm::uvec2 size = window.physical_size();

    engine::App app = world_app({.width = size.x, .height = size.y, .scale_factor = factor, .pixels = true,
                                 .fonts_dir = VORNA_SOURCE_DIR "/assets/fonts"});
    auto& w = app.world();
    w.insert_resource(client::ui::UiFactor{ui_factor});
    // Black is also what the last check expects once the game screen is gone.
    w.insert_resource(render::ClearColor{render::LinearRgba::black()});
    app.add_plugins(shared::movement::MovementPlugin{});
    // switch_game_state is run only while its timer resource exists, so it stays idle until a
    // destroyed own ship brings the timer in.
    app.add_systems(engine::Startup, client::ecs::camera::spawn_ui_camera)
        .add_systems(engine::Update, client::ui::scale::scale_texts,
                     engine::system(client::ecs::switch_game_state)
                         .run_if(engine::resource_exists<client::resources::SwitchGameStateTimer>));
    // The first update comes before any scripted entity is spawned, so start-up systems such as
    // the one for the UI camera have already run.
    app.update();

    // The scripted world.
    const auto& textures = w.resource<client::assets::TextureAssets>();
    const auto& theme = w.resource<client::assets::theme::Theme>();
    engine::Entity user = spawn_user(w, 3, "me");
    constexpr std::uint64_t hour = 3'600'000;
    // Takes the default position, the origin, where View::zoom expects the camera. The weapons
    // below name this ship by its id 1.
    engine::Entity own = spawn_ship(w, {.id = 1, .status = ShipStatusSet::SHIELD, .user = user, .own = true,
                                        .scanner = 8000, .cloak_scanner = 3000, .lifetime_ms = hour});
    struct PlanetCase {
        const char* name;
        std::uint8_t flags;
        engine::Handle<render::Image> client::assets::TextureAssets::*picture;
    };
    using T = client::assets::TextureAssets;
    // Wasp, Earth, Trappist and Tox share flags 0 but expect different pictures, so the name
    // matters as well as the flags. Changing either can change the picture that is right for the
    // row.
    const PlanetCase planets[] = {{"Wasp", 0, &T::planet_wasp},     {"Earth", 0, &T::planet_earth},
                                  {"Gliese", 0x18, &T::planet_gliese}, {"Trappist", 0, &T::planet_trappist},
                                  {"Jun", 0x10, &T::planet_jungle},  {"Ice", 0x09, &T::planet_ice},
                                  {"Des", 0x05, &T::planet_desert},  {"Gas", 0x04, &T::planet_gas},
                                  {"Lav", 0x08, &T::planet_lava},    {"Roc", 0x20, &T::planet_rock},
                                  {"Tox", 0x00, &T::planet_toxic}};
    // Eleven planets in a row from x = -13000 to 8000, inside the 15000 units the view shows to
    // either side. The checks repeat the same position formula, so change both together.
    for (std::size_t i = 0; i < std::size(planets); ++i)
        w.spawn(model::universe::Planet{planets[i].name, planets[i].flags}, Position{-13000.0F + float(i) * 2100, 5500},
                Faction(i % 5), model::Armies{std::uint8_t(i)}, model::NetworkEntityId{std::uint32_t(100 + i)},
                game::GameElement{});
    // Far outside the zoom view, so it can be seen on the minimap alone. With flags 0 and an
    // unlisted name it is expected to look like Tox.
    const Position far_planet{40000, -40000};
    w.spawn(model::universe::Planet{"Far", 0}, far_planet, Faction::Neutral, model::Armies{1},
            model::NetworkEntityId{199}, game::GameElement{});

    // Ships of each faction and class: five rows of six.
    const Faction factions[] = {Faction::Team1, Faction::Team2, Faction::Team3, Faction::Team4, Faction::Neutral};
    // Used for spawning and again for checking, so the two cannot drift apart. Columns run from x
    // = -12000 to -3000 and rows from y = -1800 to -7000, which leaves the phaser's line at x = 0
    // free.
    auto ship_at = [](int row, int column) { return Position{-12000.0F + float(column) * 1800, -1800.0F - float(row) * 1300}; };
    // The thirty ships take ids 10 to 39, clear of the own ship's 1, the user's 3 and the single
    // ships from 50 on.
    std::uint32_t next_id = 10;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 6; ++c)
            spawn_ship(w, {.id = next_id++, .faction = factions[r], .type = ShipType(c), .position = ship_at(r, c),
                           .user = user, .lifetime_ms = hour});
    // Status displays on ships of their own.
    spawn_ship(w, {.id = 50, .position = {-3000, 1500}, .status = ShipStatusSet::CLOAKED,
                                            .user = user, .lifetime_ms = hour});
    spawn_ship(w, {.id = 51, .faction = Faction::Team2, .position = {3000, 1500}, .status = ShipStatusSet::REPAIRING,
                   .user = user, .lifetime_ms = hour});
    // A starbase with a ship docked on its right (slot 1).
    const Position base{6000, 2500};
    spawn_ship(w, {.id = 52, .faction = Faction::Team3, .type = ShipType::Starbase, .position = base, .user = user,
                   .lifetime_ms = hour});
    spawn_ship(w, {.id = 53, .faction = Faction::Team3, .type = ShipType::Destroyer, .position = {base.x + 650, base.y},
                   .status = ShipStatusSet::DOCKED, .user = user, .lifetime_ms = hour});
    // Weapons: torpedoes, a phaser from the own ship, a tractor and a pressure beam.
    const Position torpedo_at{-6000, 3200};
    // Velocity 0 keeps the torpedo at the spot that is checked about ninety frames later, even
    // with the movement plugin running.
    w.spawn(game::GameElement{}, model::RemainingLifetime::from_millis(hour), Faction::Team2,
            model::torpedo::TorpedoOwnerNetworkEntityId{1}, torpedo_at, Direction{0}, model::moving::Velocity{0},
            model::torpedo::Torpedo{}, model::NetworkEntityId{300});
    // Sets the bit on top of the ones already there; a plain assignment would drop SHIELD and with
    // it the shield rim checked below.
    w.get_mut<ShipStatusSet>(own)->bits |= ShipStatusSet::SPATIAL_FORCE;
    w.spawn(game::GameElement{}, model::RemainingLifetime::from_millis(hour),
            client::components::Phaser{{0, -6000}, 1}, model::NetworkEntityId{400});
    w.spawn(game::GameElement{}, model::RemainingLifetime::from_millis(hour),
            client::components::SpatialForceBeam{{-9000, 0}, 1, packets::server_packets::SpatialForceKind::Tractor},
            model::NetworkEntityId{500});
    w.spawn(game::GameElement{}, model::RemainingLifetime::from_millis(hour),
            client::components::SpatialForceBeam{{9000, 0}, 1, packets::server_packets::SpatialForceKind::Pressure},
            model::NetworkEntityId{501});
    // An explosion.
    const Position exploding_at{11000, -5000};
    // Spawned whole; it is marked as destroyed after a few frames, once it has been drawn as an
    // ordinary ship.
    engine::Entity exploding = spawn_ship(w, {.id = 54, .position = exploding_at, .user = user, .lifetime_ms = hour});
    // The own ship's detonation area while Space is held.
    w.resource_mut<Keys>().press(KeyCode::Space);

    // Created after the window has been opened, as drawing needs its GL context.
    engine::render::Renderer renderer;
    Screen screen{size.x, size.y, std::vector<std::uint8_t>(std::size_t(size.x) * size.y * 4)};
    auto frame = [&](bool read) {
        // Polling keeps the window responsive, but the collected input is dropped here, so real
        // key presses do not reach the scripted run.
        engine::input::InputCollector collector;
        engine::input::poll_window(window, collector);
        app.update();
        render::prepare_render_frame(w);
        auto& prepared = w.resource<render::RenderFrame>().prepared;
        renderer.render(prepared, render::WorldAssetSource(w), w.resource<engine::text::TextEngine>().atlas());
        renderer.present(size);
        // Has to come before the swap: afterwards the contents of the back buffer are no longer
        // defined.
        if (read) {
            // Rows without padding, width times 4 bytes each, which is how Screen::at finds a
            // pixel.
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, GLsizei(size.x), GLsizei(size.y), GL_RGBA, GL_UNSIGNED_BYTE, screen.pixels.data());
        }
        window.swap();
    };
    for (int i = 0; i < 5; ++i) frame(false);
    // Marked this late so that the explosion is still playing when the frame is read. At 60 frames
    // a second the 91 frames that follow take about 1.5 s of its 2.4 s.
    w.insert(exploding, client::components::Destroyed{});
    for (int i = 0; i < 90; ++i) frame(false);  // the cloak fade has ended (82 frames)
    frame(true);

    Checks checks;
    // The side comes from the game's own function, while the placing of the minimap is worked out
    // in View.
    const View view{float(size.x), float(size.y), game::camera::minimap_side(size.x)};
    const Rgb nebula = picture_color(w, textures.nebula);
    // A corner free of scripted entities. It is in view only if the window's height is more than
    // 16/30 of its width; 1280 by 720 shows about 8437 units below the centre.
    checks.color(screen, "zoom view background", view.zoom(-14000, -8000), nebula);
    for (std::size_t i = 0; i < std::size(planets); ++i)
        checks.color(screen, std::string("planet ") + planets[i].name, view.zoom(-13000.0F + float(i) * 2100, 5500),
                     picture_color(w, textures.*planets[i].picture));
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 6; ++c) {
            const Position p = ship_at(r, c);
            const auto picture = client::assets::ship_image(ShipType(c), factions[r], textures);
            checks.color(screen, "ship " + std::to_string(r) + "," + std::to_string(c), view.zoom(p.x, p.y),
                         picture_color(w, picture));
        }
    const Rgb scout = picture_color(w, textures.human_sc);
    {
        // Under the detonation area shown while Space is held: dark blue at alpha 0.1.
        Rgb expected;
        // The area is mixed in as linear light: red and green of the ship lose a tenth, while blue
        // loses a tenth and gains 0.1 × 0.214, about 0.021.
        const float area[3] = {0.0F, 0.0F, render::srgb_to_linear(0.5F)};
        for (int k = 0; k < 3; ++k) expected[k] = to_srgb(0.9F * to_linear(scout[k]) + 0.1F * area[k]);
        checks.color(screen, "own ship in the centre under its detonation area", view.zoom(0, 0), expected);
    }
    // The shield disc reaches past the ship's square: its rim shows the team colour over the nebula.
    const glm::vec2 rim = view.zoom(430, 0);
    const Rgb shield_rim = screen.at(int(rim.x), int(rim.y));
    // Compares red alone, because the own ship is Team1 and the test theme gives that team pure
    // red. The disc's exact strength at the rim is left open.
    checks.expect(shield_rim[0] > nebula[0] + 10, "own shield rim turns towards the team colour",
                  text(shield_rim) + " against " + text(nebula));
    // Cloaked: the ship shows at alpha 0.2 over the nebula.
    {
        const glm::vec2 at = view.zoom(-3000, 1500);
        const Rgb got = screen.at(int(at.x), int(at.y));
        Rgb expected;
        // The same mix in linear light, a fifth ship and four fifths background. Mixing the sRGB
        // bytes directly would give another colour.
        for (int k = 0; k < 3; ++k) expected[k] = to_srgb(0.2F * to_linear(scout[k]) + 0.8F * to_linear(nebula[k]));
        checks.color(screen, "cloaked ship at alpha 0.2", at, expected, 8);
        (void)got;
    }
    checks.color(screen, "repair picture around a repairing ship", view.zoom(3400, 1500),
                 picture_color(w, textures.repair));
    // Ship 53 is a Team3 destroyer, hence trappist_ds as the expected picture.
    checks.color(screen, "docked ship in slot 1 of its starbase", view.zoom(base.x + 820, base.y),
                 picture_color(w, textures.trappist_ds));
    // The sheet is a single colour, so the result does not depend on which frame of the animation
    // is showing.
    checks.color(screen, "torpedo in its faction colour", view.zoom(torpedo_at.x, torpedo_at.y),
                 tinted(picture_color(w, textures.torpedo_sheet),
                        game::faction_color(theme, Faction::Team2)));
    checks.somewhere(screen, "phaser line in the own faction colour", view.zoom(0, -4000), {2, 2},
                     srgb_of(game::faction_color(theme, Faction::Team1)), 100);  // a 1-pixel line
    // A beam's two edges run from the ship to 350 units either side of its point.
    for (const auto& [name, x] : {std::pair{"tractor beam", -8500.0F}, std::pair{"pressure beam", 8500.0F}}) {
        // The edge starts at the ship and is 350 units off the axis at 9000, so at 8500 it is 350
        // × 8500 / 9000, about 330, off. The box of 7 by 7 pixels takes up the rounding.
        checks.changed_somewhere(screen, name, view.zoom(x, 330), {3, 3}, nebula, 20);
        checks.changed_somewhere(screen, name, view.zoom(x, -330), {3, 3}, nebula, 20);
    }
    // Read 900 units to the side of the ship's centre, away from the ship's own picture. The solid
    // sheet makes any animation frame pass.
    checks.color(screen, "explosion over the destroyed ship", view.zoom(exploding_at.x + 900, exploding_at.y),
                 picture_color(w, textures.ship_explosion_sheet));
    // Labels: the own ship's zoom label (white) 22 logical pixels right of and above its centre.
    {
        // The offset is in logical pixels, so it grows with the scale factor: at factor 2 it is 44
        // physical pixels each way. The searched box also grows with the UI factor, as the text
        // does.
        const glm::vec2 c = view.zoom(0, 0) + glm::vec2(22, -22) * factor;
        checks.somewhere(screen, "own ship zoom label", c, glm::ivec2(glm::vec2(14, 6) * factor * ui_factor),
                         {255, 255, 255}, 60);
    }
    // The minimap: nebula, the far planet, the minimap labels.
    checks.color(screen, "minimap background", view.minimap(-45000, 45000), nebula);
    // Drawn small here, so the tolerance is wider than the default of 6.
    checks.color(screen, "far planet on the minimap", view.minimap(far_planet.x, far_planet.y),
                 picture_color(w, textures.planet_toxic), 12);
    // The label is looked for 10 logical pixels below the planet, in the neutral colour. Only some
    // pixels of the box belong to letters, so one near match is enough.
    checks.somewhere(screen, "far planet's minimap label", view.minimap(far_planet.x, far_planet.y) + glm::vec2(0, 10 * factor),
                     glm::ivec2(glm::vec2(12, 5) * factor * ui_factor), srgb_of(game::faction_color(theme, Faction::Neutral)), 50);
    checks.somewhere(screen, "own ship's minimap label", view.minimap(0, 0), glm::ivec2(glm::vec2(8, 5) * factor * ui_factor),
                     {255, 255, 255}, 60);
    // The own ship's explosion: back to ship selection after 2.4 s + 3 s.
    w.resource_mut<Keys>().release(KeyCode::Space);
    // Done after the picture has been checked, since it ends the game screen.
    w.insert(own, client::components::Destroyed{});
    const double start = w.resource<engine::VirtualTime>().elapsed_secs_f64();
    // Negative means not switched yet. It ends the loop at the first switch, and if none comes it
    // stays at -1 and fails the range check below.
    double switched = -1;
    // Up to 480 updates, 8 s at 60 a second, which leaves room beyond the expected 5.4 s and still
    // ends if the state never changes.
    for (int i = 0; i < 60 * 8 && switched < 0; ++i) {
        app.update();  // not drawn: only the state is watched
        if (w.resource<engine::State<GameState>>().get() == GameState::ShipSelection)
            switched = w.resource<engine::VirtualTime>().elapsed_secs_f64() - start;
    }
    // The timer starts in the frame that sees the destruction; the state changes a frame later.
    checks.expect(switched >= 5.4 && switched <= 5.4 + 3.0 / 60, "ship selection after the own ship's explosion",
                  "switched after " + std::to_string(switched) + " s");
    // Runs one more update and draws it, so the picture read shows the world after the switch.
    frame(true);
    // The own ship stood at this point, so black means that neither it nor the nebula is drawn any
    // more.
    checks.color(screen, "the game screen is gone", view.zoom(0, 0), {0, 0, 0}, 2);
    return checks.failures == 0 ? 0 : 1;
}
