/*
 * Checks the geometry and colours that are built in code and not loaded from files. The first test
 * walks the shield disc's vertices and triangles. The second builds the shared handles from a
 * theme and looks the meshes and materials up in their stores.
 */
#include <gtest/gtest.h>

#include "client/assets/loading.hpp"

namespace {

using namespace client::assets;
using engine::render::LinearRgba;

// 33 vertices are the centre plus 32 on the rim, and 96 indices are 32 triangles of three. The
// sizes are asserted first because the lines below index into both arrays.
TEST(ShieldDisc, CentreAndRimWithGrowingAlpha) {
    auto disc = shield_disc();
    ASSERT_EQ(disc.positions.size(), 33U);
    ASSERT_EQ(disc.indices.size(), 96U);
    EXPECT_EQ(disc.colors.front().a, 0.0F);
    // Alpha is 0 at the centre and a third on the rim, so the disc grows more opaque outwards.
    for (std::size_t k = 1; k < 33; ++k) EXPECT_NEAR(disc.colors[k].a, 1.0F / 3.0F, 1e-6F) << k;
    // Each triangle starts at the centre. The last one joins rim vertices 1 and 32 and so closes
    // the ring.
    EXPECT_EQ((std::vector<std::uint32_t>{disc.indices[0], disc.indices[1], disc.indices[2]}), (std::vector<std::uint32_t>{0, 2, 1}));
    EXPECT_EQ((std::vector<std::uint32_t>{disc.indices[93], disc.indices[94], disc.indices[95]}), (std::vector<std::uint32_t>{0, 1, 32}));
    // Rim vertices are 360 / 32 = 11.25 degrees apart, so eight steps make a quarter turn: 1 is at
    // the top, 9 right, 17 at the bottom, 25 left. The rim thus runs clockwise, which is why the
    // triangles name the higher rim vertex first.
    EXPECT_NEAR(disc.positions[1].y, 350.0F, 1e-3F);
    EXPECT_NEAR(disc.positions[9].x, 350.0F, 1e-3F);
    EXPECT_NEAR(disc.positions[17].y, -350.0F, 1e-3F);
    EXPECT_NEAR(disc.positions[25].x, -350.0F, 1e-3F);
    // Counter-clockwise winding: positive signed area of every triangle.
    for (std::size_t t = 0; t < 96; t += 3) {
        auto a = disc.positions[disc.indices[t]], b = disc.positions[disc.indices[t + 1]], c = disc.positions[disc.indices[t + 2]];
        // For the first triangle, centre (0, 0), vertex 2 near (68.3, 343.3) and vertex 1 at (0,
        // 350) give about 68.3 * 350 = 23900, which is positive. Swapping two indices would turn
        // the sign.
        EXPECT_GT((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x), 0.0F) << t;
    }
}

TEST(BuildAssetHandles, ElevenSharedAssetsWithTheThemesTeamColoursOfNow) {
    engine::Assets<engine::render::Mesh> meshes;
    engine::Assets<engine::render::ColorMaterial> materials;
    client::assets::theme::Theme theme;
    // Channels of 0 and 1 are the same in sRGB and linear, and alpha is not converted, so the
    // expected team colours can be written as plain numbers.
    theme.team1_color = {1.0F, 0.0F, 0.0F, 0.5F};
    theme.team4_color = {0.0F, 0.0F, 1.0F, 1.0F};
    auto handles = build_asset_handles(meshes, materials, theme);
    theme.team1_color = {0.0F, 1.0F, 0.0F, 1.0F};  // later changes do not reach the materials

    EXPECT_EQ(materials.get(handles.team1_material)->color, (LinearRgba{1.0F, 0.0F, 0.0F, 0.5F}));
    EXPECT_EQ(materials.get(handles.team4_material)->color, (LinearRgba{0.0F, 0.0F, 1.0F, 1.0F}));
    // 0.5 does change in the conversion, so the expected value goes through from_srgb as well.
    EXPECT_EQ(materials.get(handles.neutral_material)->color, LinearRgba::from_srgb(0.5F, 0.5F, 0.5F, 1.0F));
    EXPECT_EQ(materials.get(handles.scanner_material)->color.a, 0.02F);
    EXPECT_EQ(materials.get(handles.detonate_area_material)->color, LinearRgba::from_srgb(0.0F, 0.0F, 0.5F, 0.1F));

    const auto* circle = meshes.get(handles.circle_mesh);
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(circle->indices.size(), 96U);
    for (const auto& p : circle->positions) {
        // A vertex is either the centre or on the rim at 1000; the rim gets a tolerance for
        // rounding in sine and cosine.
        float r = std::sqrt(p.x * p.x + p.y * p.y);
        EXPECT_TRUE(r == 0.0F || std::abs(r - 1000.0F) < 0.01F) << r;
    }
    EXPECT_EQ(meshes.get(handles.phaser_mesh)->topology, engine::render::Topology::LineStrip);
    // Two points in a line strip make a single segment.
    EXPECT_EQ(meshes.get(handles.phaser_mesh)->positions.size(), 2U);
    const auto* beam = meshes.get(handles.spatial_force_mesh);
    // Stops the test before positions[0] is read from a mesh of another size.
    ASSERT_EQ(beam->positions.size(), 3U);
    EXPECT_EQ(beam->positions[0], glm::vec3(-350.0F, 6000.0F, 0.0F));
    EXPECT_EQ(beam->colors, std::vector<glm::vec4>(3, glm::vec4(0.0F, 0.0F, 0.0F, 1.0F)));
}

}  // namespace
