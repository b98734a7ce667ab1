// The HUD as drawn: the control, lock, HUD and game-camera plugins in the game state over fixture
// entities, in a 1280 x 720 window; gauges are read back cell by cell, the team list and the refit
// panel by their laid-out boxes. At UI factor 1 and 2.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <epoxy/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "client/components.hpp"
#include "client/ecs/camera.hpp"
#include "client/ecs/game/camera.hpp"
#include "client/ecs/game/control.hpp"
#include "client/ecs/game/hud/mod.hpp"
#include "client/ecs/game/lock.hpp"
#include "client/game_state.hpp"
#include "client/resources.hpp"
#include "engine/render/plugin.hpp"
#include "engine/ui/plugin.hpp"
#include "engine/window/plugin.hpp"
#include "model/combat.hpp"
#include "model/model.hpp"
#include "model/moving.hpp"
#include "model/shipstatus.hpp"
#include "model/user.hpp"
#include "packets/client_packets.hpp"
#include "shell_fixture.hpp"

namespace client::ecs::game::hud {
namespace {

using model::faction::Faction;
using teamlist::CellKey;
using teamlist::TeamListGridMap;

// The window size is also the basis of the pixel arithmetic below, so the window is made
// non-resizable and is not maximized.
constexpr int width = 1280, height = 720;

// Channels are int rather than bytes, so that differences between two colours can be negative.
struct Rgb {
    int r = 0, g = 0, b = 0;
    int max() const { return std::max({r, g, b}); }
};

Rgb pixel(int x, int y) {
    std::uint8_t rgba[4] = {};
    // Reads the back buffer of the window's default framebuffer. Its content is undefined after a
    // swap, so a pixel must be read before the frame is swapped away.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    // OpenGL counts rows from the bottom while the tests count from the top: y = 0 reads row 719.
    glReadPixels(x, height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return {rgba[0], rgba[1], rgba[2]};
}

// Throws when the font can't be loaded, which ends the test at once instead of leaving a window
// without text.
engine::Handle<engine::text::Font> load_font(engine::World& w) {
    std::ifstream in(std::string(VORNA_SOURCE_DIR) + "/assets/fonts/Orbitron-VariableFont_wght.ttf", std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    auto loaded = engine::text::Font::load(std::move(bytes));
    if (auto* e = std::get_if<engine::text::FontError>(&loaded)) throw std::runtime_error(e->message);
    return w.resource_mut<engine::Assets<engine::text::Font>>().add(std::move(std::get<engine::text::Font>(loaded)));
}

// The refit pictures of the Humans are this solid colour.
constexpr std::uint8_t picture[3] = {255, 0, 255};

// Builds the game's HUD in a real window with one own user and one ship. Tests change components
// or resources, call frames so that the change is drawn, and then read pixels or laid-out boxes.
struct HudWindow {
    engine::App app;
    engine::Entity ship;
    engine::Entity own_user;

    explicit HudWindow(float ui_factor) {
        engine::window::Window settings;
        settings.title = "hud screen test";
        settings.resolution = {width, height};
        settings.resizable = false;
        settings.maximize_request = false;
        settings.present_mode = engine::window::PresentMode::AutoNoVsync;
        // Game time advances by a fixed step per frame, so what is drawn depends on the number of
        // frames and not on the speed of the machine.
        app.use_manual_clock(engine::testing::kFrame);
        // These plugins come first because the code below reaches for the font and image stores
        // with resource_mut, which needs them to exist. The theme store is created separately with
        // init_resource.
        app.add_plugins(engine::render::DefaultPlugins{settings}, engine::ui::UiPlugin{});
        auto& w = app.world();
        auto theme = client::testing::test_theme();
        // Each of these colours has a channel at full strength, far above the brightness of 90
        // that has_text looks for.
        theme.team1_color = {1.0F, 0.4F, 0.4F, 1};
        theme.team2_color = {0.4F, 1.0F, 0.4F, 1};
        theme.team4_color = {1.0F, 1.0F, 0.4F, 1};
        w.insert_resource(theme);
        auto& themes = w.init_resource<engine::Assets<assets::theme::Theme>>();
        w.insert_resource(assets::ThemeAssets{themes.add(theme)});
        w.insert_resource(assets::AudioAssets{});
        const auto font = load_font(w);
        w.insert_resource(assets::FontAssets{font, font, font});
        w.insert_resource(engine::render::DefaultFont{font});
        auto& images = w.resource_mut<engine::Assets<engine::render::Image>>();
        assets::TextureAssets textures;
        // A black nebula over a black clear colour keeps the background from being taken for a lit
        // cell or text.
        textures.nebula = images.add(engine::render::Image::solid(4, 4, 0, 0, 0));
        for (auto* h : {&textures.human_sc, &textures.human_ds, &textures.human_cs, &textures.human_as,
                        &textures.human_bs, &textures.human_sb})
            *h = images.add(engine::render::Image::solid(64, 64, picture[0], picture[1], picture[2]));
        w.insert_resource(textures);
        w.insert_resource(resources::VisibleHudElements{});
        w.insert_resource(engine::ui::UiScale{ui_factor});
        w.insert_resource(engine::render::ClearColor{engine::render::LinearRgba::black()});
        app.add_message<packets::ClientPackets>();
        // Starts directly in Game, so no menu or connection is needed before the HUD runs.
        app.init_state(game_state::GameState::Game);
        app.add_systems(engine::Startup, client::ecs::camera::spawn_ui_camera);
        app.add_plugins(game::camera::GameCameraPlugin{}, control::ControlPlugin{}, lock::LockPlugin{}, HudPlugin{});

        // The user comes before the ship, because the ship's Link needs its entity. Team1 and id 5
        // make it "H5" in the list.
        own_user = user({5, Faction::Team1, "captain"}, true);
        // Some of these values are expected later: 2.5 kills appear as "2.50", and the maximum
        // velocity of 12 is the scale of the speed marker.
        ship = w.spawn(components::OwnShipEntity{}, model::shipstatus::ShipStatusSet{}, engine::render::Transform{},
                       model::moving::Position{}, model::moving::Direction{}, model::moving::Velocity{},
                       components::MaxVelocity{12}, Faction::Team1, model::Link{own_user},
                       model::ship::ShipType::Cruiser, model::combat::KillCount{2.5F}, model::Armies{3});
    }

    struct User {
        std::uint32_t id;
        Faction faction;
        std::string name;
    };
    // The totals are derived from the id, so id 12 has 360 kills and 12 deaths, and no count
    // column is blank.
    engine::Entity user(const User& u, bool own = false) {
        auto& w = app.world();
        const engine::Entity e =
            w.spawn(model::user::Username{u.name}, u.faction, model::combat::TotalKillCount{u.id * 30},
                    model::combat::TotalDeathCount{u.id}, model::combat::TotalWinCount{1},
                    model::combat::TotalMatchLossCount{2}, model::NetworkEntityId{u.id});
        if (own) w.insert(e, components::OwnUserEntity{});
        return e;
    }

    // Several frames by default, so that a change can pass through the systems and be drawn before
    // anything is read.
    void frames(int n = 3) {
        for (int i = 0; i < n; ++i) engine::window::step_frame(app, false);
    }
    engine::World& world() { return app.world(); }
    // Inserting a component the ship already has replaces its value, so a test can set the same
    // gauge again and again.
    template <class... C>
    void own_ship(C... values) {
        world().insert(ship, values...);
    }

    // The window pixel at the centre of each cell of a gauge.
    template <class Marker>
    std::vector<Rgb> cell_pixels() {
        auto& w = world();
        std::vector<Rgb> out;
        for (auto e : client::testing::all_with<Marker>(w)) {
            const auto& ring = *w.get<SegmentedRing>(e);
            const auto& mesh = *w.resource<engine::Assets<engine::render::Mesh>>().get(w.get<engine::render::Mesh2d>(e)->mesh);
            // Only the parent's translation and scale are applied below. The positions hold as
            // long as the parent isn't rotated and the gauge has no offset of its own.
            const auto& root = *w.get<engine::render::Transform>(w.get<engine::Parent>(e)->entity);
            for (std::size_t c = 0; c < ring.segment_count; ++c) {
                glm::vec3 centre{0.0F};
                // A segment's vertices lie next to each other in the mesh: with 4 per segment,
                // segment 2 has vertices 8 to 11. Their average is the middle of the cell.
                for (std::size_t v = 0; v < ring.vertices_per_segment; ++v)
                    centre += mesh.positions[c * ring.vertices_per_segment + v];
                centre /= float(ring.vertices_per_segment);
                const glm::vec3 ui = root.translation + root.scale * centre;
                // Turns coordinates with the origin in the centre and y upwards into window
                // pixels: (100, 50) becomes (740, 310).
                out.push_back(pixel(int(std::lround(width / 2.0F + ui.x)), int(std::lround(height / 2.0F - ui.y))));
            }
        }
        return out;
    }

    engine::ui::Rect rect(engine::Entity e) { return world().get<engine::ui::ComputedNode>(e)->rect; }
    engine::Entity cell(std::size_t row, std::size_t column) {
        return world().resource<TeamListGridMap>().cells.at(CellKey{row, column});
    }
    // Whether some pixel of the box is lit text rather than the dark list background.
    bool has_text(const engine::ui::Rect& r) {
        // Scans until the first pixel whose brightest channel is above 90. Parts of the box
        // outside the window are skipped, so a box entirely outside gives false.
        for (int y = int(r.y); y < int(r.bottom()); ++y)
            for (int x = int(r.x); x < int(r.right()); ++x)
                if (x >= 0 && y >= 0 && x < width && y < height && pixel(x, y).max() > 90) return true;
        return false;
    }
};

// Lit cells: a cell counts as lit when its pixel is nearer its full-gauge colour than its
// empty-gauge colour, both read in the same window (so bloom and blending cancel out).
template <class Marker, class Percent>
std::size_t lit(HudWindow& hud, std::uint8_t value) {
    // The gauge is drawn full, empty and at the wanted value, in the same window each time. The
    // value comes last and stays set on the ship afterwards.
    hud.own_ship(Percent{100});
    hud.frames();
    const auto full = hud.template cell_pixels<Marker>();
    hud.own_ship(Percent{0});
    hud.frames();
    const auto empty = hud.template cell_pixels<Marker>();
    hud.own_ship(Percent{value});
    hud.frames();
    const auto now = hud.template cell_pixels<Marker>();
    std::size_t count = 0;
    for (std::size_t i = 0; i < now.size(); ++i) {
        // The sum of the channel differences serves as distance. A cell is counted when it has
        // moved more than three quarters of the way from empty to full: with 200 between the two,
        // it needs more than 150.
        auto distance = [](Rgb a, Rgb b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); };
        EXPECT_GT(distance(full[i], empty[i]), 40) << "cell " << i << " must be told apart";
        // Bloom from lit neighbours brightens an unlit cell at the edge of the lit run; it stays
        // well short of a lit cell's colour.
        if (distance(now[i], empty[i]) > 3 * distance(full[i], empty[i]) / 4) ++count;
        // Setting HUD_SCREEN_DEBUG prints the three colours of every cell, which helps to find the
        // cell that made a count wrong.
        if (std::getenv("HUD_SCREEN_DEBUG"))
            std::printf("cell %zu full %d,%d,%d empty %d,%d,%d now %d,%d,%d\n", i, full[i].r, full[i].g, full[i].b,
                        empty[i].r, empty[i].g, empty[i].b, now[i].r, now[i].g, now[i].b);
    }
    return count;
}

// The parameter is the UI scale factor, so each test runs once per factor in a window of the same
// size.
class HudScreen : public ::testing::TestWithParam<float> {};

TEST_P(HudScreen, GaugesLightTheirShareOfCells) {
    HudWindow hud(GetParam());
    hud.frames();
    // Partly filled cells round up: 1 percent of a 50-cell ring is half a cell and lights one. In
    // the same way 13 fits half of 25 energy cells, and 25 percent of the 40 speed cells are
    // exactly 10.
    EXPECT_EQ((lit<ShieldRing, components::ShieldPercent>(hud, 1)), 1U);
    EXPECT_EQ((lit<ShieldRing, components::ShieldPercent>(hud, 50)), 25U);
    EXPECT_EQ((lit<EnergyArc, components::EnergyPercent>(hud, 50)), 13U);
    EXPECT_EQ((lit<PhaserHeatArc, components::PhaserHeatPercent>(hud, 20)), 5U);
    EXPECT_EQ((lit<TorpedoHeatArc, components::TorpedoHeatPercent>(hud, 96)), 24U);
    EXPECT_EQ((lit<HullRing, components::HullPercent>(hud, 70)), 7U);
    EXPECT_EQ((lit<SpeedBar, components::VelocityPercent>(hud, 25)), 10U);
}

TEST_P(HudScreen, TheRequestedSpeedIsMarkedInItsOwnColour) {
    HudWindow hud(GetParam());
    hud.own_ship(components::VelocityPercent{25});
    // The request names the ship it is for, here the own ship, with a speed of 9 out of its
    // maximum of 12.
    hud.world().resource_mut<control::RequestedSpeed>() = {hud.ship, 9.0F, 0.0F};
    hud.frames();
    const auto bar = hud.cell_pixels<SpeedBar>();
    ASSERT_EQ(bar.size(), 40U);
    const Rgb marker = bar[29];  // ceil(40 * 9 / 12) - 1
    EXPECT_GT(marker.r, marker.b + 40) << "the marker glows orange";
    // 25 percent of 40 cells are cells 0 to 9. They are blue, so the marker at 29 differs from
    // them in colour and not only in place.
    for (std::size_t i = 0; i < 10; ++i) EXPECT_GT(bar[i].b, bar[i].r + 40) << "speed cell " << i << " is blue";
    // Cell 20 lies between the speed and the marker and must stay dark: the marker is a single
    // cell, not the end of a longer run.
    EXPECT_LT(bar[20].max(), marker.max() / 2) << "an unlit cell between them";
}

TEST_P(HudScreen, TheTeamListShowsItsColumnsAndRows) {
    HudWindow hud(GetParam());
    // The Team2 user is added first yet expected in row 2, behind the own user and the other Team1
    // user.
    hud.user({12, Faction::Team2, "wingman"});
    hud.user({7, Faction::Team1, "scout"});
    hud.frames(4);
    auto& w = hud.world();
    EXPECT_EQ(w.get<engine::ui::Text>(hud.cell(0, 0))->value, "H5");
    EXPECT_EQ(w.get<engine::ui::Text>(hud.cell(0, 4))->value, "2.50");
    EXPECT_EQ(w.get<engine::ui::Text>(hud.cell(1, 0))->value, "H7");
    EXPECT_EQ(w.get<engine::ui::Text>(hud.cell(2, 0))->value, "G12");
    // Titles and cells share the column tracks, left to right.
    engine::Entity header;
    // Every part of the table carries HudTeamList, so the header is picked out by its name.
    for (auto e : client::testing::all_with<teamlist::HudTeamList>(w))
        if (auto* n = w.get<engine::Name>(e); n && n->value == "Team list header") header = e;
    const auto titles = w.children(header);
    ASSERT_EQ(titles.size(), 8U);
    for (std::size_t c = 0; c < 8; ++c) {
        // Titles and cells have different parents, so their left edges are compared, with one
        // pixel allowed for rounding.
        EXPECT_NEAR(hud.rect(titles[c]).x, hud.rect(hud.cell(0, c)).x, 1.0F) << "column " << c;
        if (c > 0) {
            EXPECT_GT(hud.rect(titles[c]).x, hud.rect(titles[c - 1]).x) << "column " << c;
        }
        EXPECT_TRUE(hud.has_text(hud.rect(titles[c]))) << "title " << c;
        for (std::size_t r = 0; r < 3; ++r) EXPECT_TRUE(hud.has_text(hud.rect(hud.cell(r, c)))) << r << "," << c;
    }
    // Nothing is drawn where a fourth row would be.
    engine::ui::Rect below = hud.rect(hud.cell(2, 3));
    // Moves the box of the third row's name down by its own height and one pixel, onto the place
    // of the next row.
    below.y += below.height + 1;
    EXPECT_FALSE(hud.has_text(below));
    EXPECT_EQ(hud.rect(hud.cell(1, 0)).height, hud.rect(hud.cell(0, 0)).height);

    hud.world().resource_mut<resources::VisibleHudElements>().teamlist = false;
    hud.frames();
    // The box can still be read after hiding, because the flag stops the drawing and does not
    // remove the cell.
    EXPECT_FALSE(hud.has_text(hud.rect(hud.cell(0, 3)))) << "the hidden list draws nothing";
}

TEST_P(HudScreen, FiftyOneUsersFillFiftyRowsThatScroll) {
    HudWindow hud(GetParam());
    // With the own user these make 51. The own user has row 0 and ids 100 to 148 fill rows 1 to
    // 49, so 149 gets no row.
    for (std::uint32_t id = 100; id < 150; ++id) hud.user({id, Faction::Team3, fmt::format("pilot{}", id)});
    hud.frames(4);
    auto& w = hud.world();
    EXPECT_EQ(w.get<engine::ui::Text>(hud.cell(49, 0))->value, "T148") << "the 51st user is left out";
    engine::Entity rows;
    for (auto e : client::testing::all_with<teamlist::TeamListScroll>(w)) rows = e;
    const engine::ui::Rect box = hud.rect(rows);
    const engine::ui::Rect last_before = hud.rect(hud.cell(49, 3));
    // Without this check the test would also pass if all rows fitted and nothing had to scroll.
    EXPECT_GT(last_before.y, box.bottom()) << "the last row starts below the visible rows";

    // The wheel over the rows scrolls them to the end.
    auto& input = w.resource_mut<engine::input::InputCollector>();
    // The cursor must be over the rows, as the wheel moves only a hovered list. The frames after
    // it let the hover be noticed.
    input.cursor_moved({box.x + 20, box.y + 20});
    hud.frames(2);
    for (int i = 0; i < 5; ++i) {
        // Far more than the rows need, so the list has to stop at its end and not run past it.
        w.resource_mut<engine::input::InputCollector>().wheel(engine::input::MouseScrollUnit::Line, 0, -100);
        hud.frames(1);
    }
    hud.frames(2);
    EXPECT_GT(w.get<engine::ui::ScrollPosition>(rows)->y, 0.0F);
    const engine::ui::Rect last_after = hud.rect(hud.cell(49, 3));
    // The last row must lie within the visible box at both edges, with one pixel of tolerance for
    // rounding below.
    EXPECT_LE(last_after.bottom(), box.bottom() + 1.0F);
    EXPECT_GE(last_after.y, box.y);
    EXPECT_TRUE(hud.has_text(last_after)) << "the last row is drawn after the scroll";
    // A wheel turn that reached the game would have left a speed request for the own ship.
    EXPECT_TRUE(w.resource<control::RequestedSpeed>().ship != hud.ship) << "the wheel over the list is not speed";
}

TEST_P(HudScreen, TheRefitPanelShowsSixPicturesWithItsFlag) {
    HudWindow hud(GetParam());
    hud.frames(3);
    auto buttons = client::testing::all_with<refit::HudRefit>(hud.world());
    ASSERT_EQ(buttons.size(), 6U);
    // Samples the middle of the button and looks for the magenta picture. The limits leave room
    // for blending and bloom.
    auto shows_picture = [&](engine::Entity b) {
        const auto c = hud.rect(b);
        const Rgb p = pixel(int(c.x + c.width / 2), int(c.y + c.height / 2));
        return p.r > 200 && p.g < 60 && p.b > 200;
    };
    // Hidden buttons have a box too, so the same point can be sampled before and after the flag
    // changes.
    for (auto b : buttons) EXPECT_FALSE(shows_picture(b));
    hud.world().resource_mut<resources::VisibleHudElements>().refit = true;
    hud.frames(3);
    float last_x = -1;
    // Goes through the row's children and not the query result, so that each button must stand to
    // the right of the one before it.
    for (auto b : hud.world().children(hud.world().get<engine::Parent>(buttons[0])->entity)) {
        EXPECT_TRUE(shows_picture(b));
        EXPECT_GT(hud.rect(b).x, last_x);
        last_x = hud.rect(b).x;
    }
}

// The names are spelled out because test names may not contain the dot of "1.0".
INSTANTIATE_TEST_SUITE_P(UiFactors, HudScreen, ::testing::Values(1.0F, 2.0F),
                         [](const auto& info) { return info.param == 1.0F ? "Factor1" : "Factor2"; });

}  // namespace
}  // namespace client::ecs::game::hud
