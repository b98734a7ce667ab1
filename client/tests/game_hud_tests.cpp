// The HUD: its two roots and seven gauge meshes, the gauge colour rules, the placement, the team
// list's rows, order, texts, scrolling and visibility, and the refit panel.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>

#include "client/ecs/game/hud/mod.hpp"
#include "engine/log/log.hpp"
#include "game_control_fixture.hpp"
#include "game_packet_text.hpp"

namespace client::ecs::game::hud {
namespace {

using engine::input::KeyCode;
using engine::render::Mesh;
using testing::GameScreen;
using testing::all_with;

// A wrong count fails the test but lets it run on, with the first match if there are several and a
// default Entity if there is none.
template <class Marker>
engine::Entity only(engine::World& w) {
    auto found = all_with<Marker>(w);
    EXPECT_EQ(found.size(), 1U);
    return found.empty() ? engine::Entity{} : found.front();
}

// The entity must carry a Mesh2d whose mesh is in the asset store, since both lookups are
// dereferenced directly.
const Mesh& mesh_of(engine::World& w, engine::Entity e) {
    return *w.resource<engine::Assets<Mesh>>().get(w.get<engine::render::Mesh2d>(e)->mesh);
}

// The colour of every cell (its first vertex).
template <class Marker>
std::vector<glm::vec4> cells(engine::World& w) {
    const engine::Entity e = only<Marker>(w);
    const auto& ring = *w.get<SegmentedRing>(e);
    const Mesh& m = mesh_of(w, e);
    std::vector<glm::vec4> out;
    // The vertices of one cell lie next to each other, so cell i begins at i *
    // vertices_per_segment. With 4 vertices per cell, for example, cell 9 would begin at vertex
    // 36.
    for (std::size_t i = 0; i < ring.segment_count; ++i) out.push_back(m.colors[i * ring.vertices_per_segment]);
    return out;
}

// The comparison is exact, which suits colours taken unchanged from a constant or a gradient end;
// blended colours go through expect_near instead.
std::size_t count(const std::vector<glm::vec4>& colors, glm::vec4 c) {
    return std::size_t(std::count(colors.begin(), colors.end(), c));
}

void expect_near(glm::vec4 got, glm::vec4 want, const std::string& what) {
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 0.005F) << what << " channel " << k;
}

struct HudScreen : GameScreen {
    explicit HudScreen(float scale = 1.0F) : GameScreen(true, scale) {}
    // Puts one value on the own ship and runs a frame, so the gauges have already reacted when the
    // test reads their meshes.
    template <class C>
    void status(C value) {
        world().insert(ship, value);
        app.update();
    }
};

TEST(HudLayout, EnteringTheGameBuildsTwoRootsAndSevenGauges) {
    HudScreen screen;
    auto& w = screen.world();
    EXPECT_EQ(all_with<HudElement>(w).size(), 2U);
    const engine::Entity status = only<HudShipStatus>(w);
    // The seven children are the six segmented gauges listed below and the reactor's heat ring,
    // which has its own component.
    EXPECT_EQ(w.children(status).size(), 7U);
    struct Case {
        engine::Entity gauge;
        std::size_t cells;
        float z;
    };
    // The z values stack the concentric parts: shield ring at 0, hull ring at 0.1, and the reactor
    // in front at 0.2.
    const Case cases[] = {
        {only<ShieldRing>(w), 50, 0.0F},   {only<HullRing>(w), 10, 0.1F},  {only<PhaserHeatArc>(w), 25, 0.0F},
        {only<TorpedoHeatArc>(w), 25, 0.0F}, {only<EnergyArc>(w), 25, 0.0F}, {only<SpeedBar>(w), 40, 0.0F},
    };
    for (const auto& c : cases) {
        const auto& ring = *w.get<SegmentedRing>(c.gauge);
        EXPECT_EQ(ring.segment_count, c.cells);
        // The vertices have to divide evenly among the cells, because a cell's colours are found
        // by multiplying its index by the vertices per cell.
        EXPECT_EQ(ring.vertices_per_segment * ring.segment_count, mesh_of(w, c.gauge).positions.size());
        EXPECT_EQ(mesh_of(w, c.gauge).colors.size(), mesh_of(w, c.gauge).positions.size());
        EXPECT_EQ(w.get<engine::render::Transform>(c.gauge)->translation.z, c.z);
        EXPECT_EQ(*w.get<engine::render::RenderLayers>(c.gauge), engine::render::RenderLayers::layer(3));
    }
    const engine::Entity heat = only<HeatRing>(w);
    EXPECT_EQ(w.get<HeatRing>(heat)->disc_vertex_count, 362U);
    // The disc takes the first 362 of the 1448 vertices; the other three quarters belong to the
    // circles around it.
    EXPECT_EQ(mesh_of(w, heat).positions.size(), 4U * 362U);
    EXPECT_EQ(w.get<engine::render::Transform>(heat)->translation.z, 0.2F);
}

TEST(HudLayout, TheRingsSitAtTheBottomCentreInLogicalPixels) {
    for (float scale : {1.0F, 2.0F}) {
        HudScreen screen(scale);
        const auto& t = *screen.world().get<engine::render::Transform>(only<HudShipStatus>(screen.world()));
        // Sizes follow the logical height of 720 at both factors. One unit is 3 % of it, 21.6
        // pixels, and the centre lies 2.75 units plus 2 % of the height above the bottom edge:
        // 59.4 + 14.4 - 360 = -286.2.
        EXPECT_NEAR(t.scale.x, 21.6F, 1e-4F) << scale;
        EXPECT_NEAR(t.translation.y, -286.2F, 1e-3F) << scale;
        EXPECT_EQ(t.translation.x, 0.0F);
        // The shield ring's outer edge: 2.0 units of 21.6 pixels.
        EXPECT_NEAR(2.0F * t.scale.x, 43.2F, 1e-4F);
    }
}

TEST(HudLayout, ResizesFollowTheLastNonZeroHeight) {
    HudScreen screen;
    auto& w = screen.world();
    w.write_message(engine::window::WindowResized{800, 600});
    // Both messages arrive in the same frame and the later one counts: 3 % of 1000 is 30, while
    // the height of 600 would give 18.
    w.write_message(engine::window::WindowResized{1000, 1000});
    screen.app.update();
    const engine::Entity status = only<HudShipStatus>(w);
    EXPECT_NEAR(w.get<engine::render::Transform>(status)->scale.x, 30.0F, 1e-4F);
    EXPECT_NEAR(w.get<engine::render::Transform>(status)->translation.y, 2.75F * 30 + 20 - 500, 1e-3F);
    // A height of zero is skipped, as it would shrink the whole status display to scale 0.
    w.write_message(engine::window::WindowResized{0, 0});
    screen.app.update();
    EXPECT_NEAR(w.get<engine::render::Transform>(status)->scale.x, 30.0F, 1e-4F) << "a minimised window";
}

TEST(HudLayout, LeavingTheGameRemovesTheHudAndReenteringBuildsItOnce) {
    HudScreen screen;
    auto& w = screen.world();
    // Setting NextState only asks for the change; the update that follows carries it out, so the
    // checks come after it.
    w.resource_mut<engine::NextState<game_state::GameState>>().set(game_state::GameState::ShipSelection);
    screen.app.update();
    EXPECT_TRUE(all_with<HudElement>(w).empty());
    EXPECT_TRUE(all_with<ShieldRing>(w).empty());
    EXPECT_TRUE(all_with<teamlist::HudTeamList>(w).empty());
    w.resource_mut<engine::NextState<game_state::GameState>>().set(game_state::GameState::Game);
    screen.app.update();
    EXPECT_EQ(all_with<HudElement>(w).size(), 2U);
    // Six segmented gauges and one heat ring are again the seven meshes of the first entry. Higher
    // numbers would mean that old entities survived or that the HUD was built twice.
    EXPECT_EQ(all_with<SegmentedRing>(w).size(), 6U);
    EXPECT_EQ(all_with<HeatRing>(w).size(), 1U);
    EXPECT_EQ(all_with<refit::HudRefit>(w).size(), 6U);
}

TEST(HudLayout, NoOwnUserMeansNoHud) {
    HudScreen screen;
    auto& w = screen.world();
    w.resource_mut<engine::NextState<game_state::GameState>>().set(game_state::GameState::ShipSelection);
    screen.app.update();
    // The user goes while the game state is left, so the next entry is the first to find none.
    w.despawn(screen.user);
    engine::log::Capture capture;
    w.resource_mut<engine::NextState<game_state::GameState>>().set(game_state::GameState::Game);
    screen.app.update();
    // The log line proves that the spawning code ran. Without it, an empty HUD could also mean
    // that the state change never happened.
    EXPECT_TRUE(capture.contains("Spawning game HUD"));
    EXPECT_TRUE(all_with<HudElement>(w).empty());
}

// The share of cells is rounded up and capped at the whole gauge. 1 % of 50 cells is 0.5 and
// lights one, 50 % of 25 is 12.5 and lights 13, and 255 % lights all 50. So only an exact 0 leaves
// a gauge dark, and 99 % of 50 cells already looks full.
TEST(GaugeRules, LitCellsAtTheGivenValues) {
    struct Case {
        std::size_t cells;
        std::uint8_t percent;
        std::size_t lit;
    };
    const Case cases[] = {{50, 0, 0},   {50, 1, 1},   {50, 2, 1},  {50, 3, 2},  {50, 99, 50}, {50, 100, 50},
                          {50, 255, 50}, {25, 50, 13}, {25, 4, 1}, {25, 96, 24}, {25, 97, 25}, {40, 50, 20}};
    for (const auto& c : cases) EXPECT_EQ(lit_cells(c.cells, fill(c.percent)), c.lit) << c.cells << " " << int(c.percent);
}

TEST(GaugeRules, HullCellsFadeThroughTheGradient) {
    struct Case {
        float f;
        glm::vec4 color;
    };
    const float h = std::sqrt(0.5F);
    // Alpha is f itself, and between the ends the gradient colour is multiplied by the square root
    // of f. 0.5 lies midway between the stops at 0.35 and 0.65, so its red is (5.0 + 2.5) / 2 =
    // 3.75 and its green (1.2 + 2.5) / 2 = 1.85, both before that factor.
    const Case cases[] = {
        {1.0F, {0, 1, 2, 1}},
        {0.0F, {0, 0, 0, 0}},
        {0.5F, {h * 3.75F, h * 1.85F, 0, 0.5F}},
        {0.35F, {std::sqrt(0.35F) * 5.0F, std::sqrt(0.35F) * 1.2F, 0, 0.35F}},
        {0.65F, {std::sqrt(0.65F) * 2.5F, std::sqrt(0.65F) * 2.5F, 0, 0.65F}},
    };
    for (const auto& c : cases) expect_near(hull_cell_color(c.f), c.color, fmt::format("f {}", c.f));
    // A value that is not a number is drawn like a full cell.
    expect_near(hull_cell_color(NAN), {0, 1, 2, 1}, "not a number");
}

TEST(GaugeRules, ReactorColoursAtColdHalfAndFullHeat) {
    struct Case {
        float h;
        glm::vec4 disc, inner, outer;
    };
    // The disc has no stop at 0.5: it blends straight from 0 to 0.9, and 0.5 / 0.9 is 5/9 of the
    // way, which gives red 0.10 + 0.25 * 5/9. The inner and outer circles are given plain values
    // there. From 0.9 to 1.0 all three brighten steeply.
    const Case cases[] = {
        {0.0F, {0.10F, 0.02F, 0.0F, 0.04F}, {0.6F, 0.2F, 0.03F, 1}, {0.3F, 0.1F, 0.015F, 1}},
        {0.5F, {0.10F + 0.25F * 5 / 9, 0.02F + 0.04F * 5 / 9, 0, 0.04F + 0.06F * 5 / 9}, {4, 1.2F, 0.2F, 1},
         {1.6F, 0.4F, 0, 1}},
        {0.9F, {0.35F, 0.06F, 0, 0.10F}, {20, 6, 1, 1}, {8, 2, 0, 1}},
        {1.0F, {0.55F, 0.10F, 0, 0.16F}, {70, 50, 28, 1}, {35, 20, 8, 1}},
    };
    for (const auto& c : cases) {
        expect_near(reactor_disc_color(c.h), c.disc, fmt::format("disc {}", c.h));
        expect_near(reactor_inner_color(c.h), c.inner, fmt::format("inner {}", c.h));
        expect_near(reactor_outer_color(c.h), c.outer, fmt::format("outer {}", c.h));
    }
}

TEST(Gauges, CellGaugesLightTheirShareOfCells) {
    HudScreen screen;
    auto& w = screen.world();
    screen.status(components::ShieldPercent{1});
    EXPECT_EQ(count(cells<ShieldRing>(w), shield_cell), 1U);
    EXPECT_EQ(cells<ShieldRing>(w)[0], shield_cell) << "the first cell is right of the top";
    screen.status(components::ShieldPercent{0});
    EXPECT_EQ(count(cells<ShieldRing>(w), unlit_cell), 50U);
    // A percentage above 100 fills the ring and stops there, so no cell index runs past the mesh.
    screen.status(components::ShieldPercent{200});
    EXPECT_EQ(count(cells<ShieldRing>(w), shield_cell), 50U);
    // 50 % of 25 cells is 12.5, rounded up to 13 lit, which leaves 12 unlit.
    screen.status(components::EnergyPercent{50});
    EXPECT_EQ(count(cells<EnergyArc>(w), energy_cell), 13U);
    EXPECT_EQ(count(cells<EnergyArc>(w), unlit_cell), 12U);
    screen.status(components::PhaserHeatPercent{20});
    EXPECT_EQ(count(cells<PhaserHeatArc>(w), heat_cell), 5U);
    screen.status(components::TorpedoHeatPercent{100});
    EXPECT_EQ(count(cells<TorpedoHeatArc>(w), heat_cell), 25U);
    EXPECT_EQ(count(cells<PhaserHeatArc>(w), heat_cell), 5U) << "the other arc keeps its value";
}

TEST(Gauges, TheHullRingFillsCellByCell) {
    HudScreen screen;
    auto& w = screen.world();
    screen.status(components::HullPercent{100});
    // A full cell must match the gradient's upper end exactly, since count allows no tolerance.
    EXPECT_EQ(count(cells<HullRing>(w), glm::vec4{0, 1, 2, 1}), 10U);
    screen.status(components::HullPercent{95});
    // 95 % of ten cells is 9.5: cells 0 to 8 are full and cell 9 gets the remaining 0.5, drawn in
    // the blended colour for that value. The other gauges would round up and light all ten.
    const auto c95 = cells<HullRing>(w);
    EXPECT_EQ(count(c95, glm::vec4{0, 1, 2, 1}), 9U);
    expect_near(c95[9], {std::sqrt(0.5F) * 3.75F, std::sqrt(0.5F) * 1.85F, 0, 0.5F}, "cell 9 at 95 %");
    screen.status(components::HullPercent{0});
    // Empty hull cells are fully transparent; they do not use the unlit colour of the other
    // gauges.
    EXPECT_EQ(count(cells<HullRing>(w), glm::vec4{0, 0, 0, 0}), 10U);
}

TEST(Gauges, TheSpeedBarShowsSpeedAndTheRequestForTheOwnShip) {
    HudScreen screen;
    auto& w = screen.world();
    screen.world().insert(screen.ship, components::MaxVelocity{12});
    // A request of 6 out of a maximum of 12 is half of the 40 cells, and the marker takes the last
    // of those 20, index 19.
    screen.requested() = {screen.ship, 6.0F, 0.0F};
    screen.status(components::VelocityPercent{0});
    auto bar = cells<SpeedBar>(w);
    EXPECT_EQ(count(bar, speed_cell), 0U);
    EXPECT_EQ(bar[19], requested_speed_cell);
    EXPECT_EQ(count(bar, requested_speed_cell), 1U);

    // Half speed lights cells 0 to 19, but the marker is drawn over the last one, so 19 keep the
    // speed colour.
    screen.status(components::VelocityPercent{50});
    bar = cells<SpeedBar>(w);
    EXPECT_EQ(count(bar, speed_cell), 19U) << "cell 19 shows the request over the speed";
    EXPECT_EQ(bar[19], requested_speed_cell);

    screen.requested().speed = 40.0F;
    screen.app.update();
    EXPECT_EQ(cells<SpeedBar>(w)[39], requested_speed_cell) << "above the maximum: the last cell";

    struct Case {
        std::optional<engine::Entity> ship;
        float speed;
        std::uint16_t max;
    };
    // The marker needs a request for the own ship, a speed above zero and a maximum above zero to
    // divide by. Each row breaks one of these: no ship, another entity, speed 0, maximum 0.
    const Case hidden[] = {{std::nullopt, 6, 12}, {engine::Entity{999, 3}, 6, 12}, {screen.ship, 0, 12},
                           {screen.ship, 6, 0}};
    for (const auto& c : hidden) {
        screen.requested() = {c.ship, c.speed, 0};
        screen.world().insert(screen.ship, components::MaxVelocity{c.max});
        screen.app.update();
        EXPECT_EQ(count(cells<SpeedBar>(w), requested_speed_cell), 0U) << c.speed << " of " << c.max;
        // Without the marker, cell 19 falls back to the speed colour, so all 20 cells of the 50 %
        // are lit.
        EXPECT_EQ(count(cells<SpeedBar>(w), speed_cell), 20U);
    }
}

TEST(Gauges, TheReactorDiscAndCirclesFollowTheHeat) {
    HudScreen screen;
    auto& w = screen.world();
    const engine::Entity heat = only<HeatRing>(w);
    for (std::uint8_t percent : {std::uint8_t(0), std::uint8_t(100)}) {
        screen.status(components::EngineHeatPercent{percent});
        const float h = fill(percent);
        const auto& colors = mesh_of(w, heat).colors;
        EXPECT_EQ(colors[0], reactor_disc_color(h));
        // Index 361 is the disc's last vertex. Behind it the inner colour comes first and the
        // outer colour second, and the mesh ends on an outer vertex.
        EXPECT_EQ(colors[361], reactor_disc_color(h));
        EXPECT_EQ(colors[362], reactor_inner_color(h));
        EXPECT_EQ(colors[363], reactor_outer_color(h));
        EXPECT_EQ(colors.back(), reactor_outer_color(h));
    }
}

TEST(Gauges, WithoutExactlyOneOwnShipTheGaugesKeepTheirColours) {
    HudScreen screen;
    auto& w = screen.world();
    screen.status(components::ShieldPercent{50});
    // A second entity now also counts as the own ship. The gauges cannot tell which one to show,
    // so the ring keeps the 25 cells of the earlier 50 %; following either ship would give 5 or
    // 50.
    w.insert(w.spawn(), components::OwnShipEntity{}, components::ShieldPercent{100});
    screen.status(components::ShieldPercent{10});
    EXPECT_EQ(count(cells<ShieldRing>(w), shield_cell), 25U) << "two own ships";
    w.remove<components::OwnShipEntity>(screen.ship);
    for (auto e : all_with<components::OwnShipEntity>(w)) w.remove<components::OwnShipEntity>(e);
    screen.app.update();
    EXPECT_EQ(count(cells<ShieldRing>(w), shield_cell), 25U) << "none";
}

// Running total of the modified events; it is never reset, so later expectations include the
// earlier changes.
struct MeshChanges {
    std::size_t modified = 0;
};
void count_mesh_changes(engine::MessageReader<engine::AssetEvent<Mesh>> events, engine::ResMut<MeshChanges> changes) {
    for (const auto& e : events.read())
        if (e.kind == engine::AssetEvent<Mesh>::Kind::Modified) ++changes.get_mut().modified;
}

TEST(Gauges, AMeshIsModifiedOnlyWhenItsColoursChange) {
    HudScreen screen;
    auto& w = screen.world();
    // Counting starts after the HUD is built, so the meshes' creation does not enter the total.
    w.init_resource<MeshChanges>();
    screen.app.add_systems(engine::Last, count_mesh_changes);
    w.insert(screen.ship, components::ShieldPercent{50}, components::HullPercent{50}, components::EnergyPercent{50},
             components::VelocityPercent{50}, components::EngineHeatPercent{50}, components::PhaserHeatPercent{50},
             components::TorpedoHeatPercent{50});
    screen.app.update();
    // The second frame leaves room for asset events that reach the reader a frame after the
    // change.
    screen.app.update();
    EXPECT_EQ(w.resource<MeshChanges>().modified, 7U) << "each gauge once";
    screen.app.update();
    screen.app.update();
    EXPECT_EQ(w.resource<MeshChanges>().modified, 7U) << "unchanged values";
    // 49 % of 50 cells is 24.5, rounded up to 25, so the colours stay equal and the mesh must not
    // be touched.
    screen.status(components::ShieldPercent{49});
    screen.app.update();
    EXPECT_EQ(w.resource<MeshChanges>().modified, 7U) << "49 % lights the same 25 cells as 50 %";
    // 60 % lights 30 cells, so this one mesh changes and the total rises from 7 to 8.
    screen.status(components::ShieldPercent{60});
    screen.app.update();
    EXPECT_EQ(w.resource<MeshChanges>().modified, 8U);
}

}  // namespace
}  // namespace client::ecs::game::hud
