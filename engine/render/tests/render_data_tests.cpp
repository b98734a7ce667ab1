// Render data without a GPU: projections, conversions, transforms, visibility, layers, sorting, batching.
#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include "engine/render/frame.hpp"
#include "engine/render/tests/test_assets.hpp"

using namespace engine;
using namespace engine::render;
using engine::render::testing::TestAssets;
using engine::render::testing::sprite_at;

namespace {

// Unwraps a conversion result. ASSERT cannot be used in a function that returns a value, so an
// error is recorded and NaN returned; NaN compares unequal to everything, so the caller's
// expectation fails as well.
glm::vec2 ok(const ViewportResult<glm::vec2>& r) {
    if (const auto* e = std::get_if<ViewportConversionError>(&r)) ADD_FAILURE() << to_string(*e);
    return std::holds_alternative<glm::vec2>(r) ? std::get<glm::vec2>(r) : glm::vec2(NAN);
}

}  // namespace

TEST(Projection, WindowSizedAndFixedAreas) {
    OrthographicProjection window;
    // The area is (left, bottom, right, top) relative to the camera. By default it is as large as
    // the viewport and centred, so half of 1280 x 720 lies on each side.
    EXPECT_EQ(window.area({1280, 720}), glm::vec4(-640, -360, 640, 360));
    OrthographicProjection fixed{ScalingFixed{100000, 100000}, 0, 1500};
    // A fixed area ignores the viewport size: 256 x 256 pixels still show 100000 x 100000 units.
    EXPECT_EQ(fixed.area({256, 256}), glm::vec4(-50000, -50000, 50000, 50000));
    fixed.scale = 0.5f;
    fixed.viewport_origin = {0, 1};
    // Scale 0.5 halves the area to 50000 on each side. Origin (0, 1) puts the camera at the left
    // and top edges, so the area runs right from x 0 and down from y 0.
    EXPECT_EQ(fixed.area({1, 1}), glm::vec4(0, -50000, 50000, 0));
    // Depth bounds are inclusive: near 0 far 1500 from a camera at z 100 sees 100 .. -1400.
    OrthographicProjection zoom{ScalingFixed{30000, 16875}, 0, 1500};
    for (auto [z, inside] : {std::pair{100.0f, true}, {-1400.0f, true}, {100.01f, false}, {-1400.1f, false}})
        EXPECT_EQ(zoom.contains_depth(z - 100.0f), inside) << z;
}

TEST(Projection, WorldAndViewportConvertBothWays) {
    OrthographicProjection p;  // one unit per logical pixel, origin at the centre, y up
    // The default projection sees depths of -1000 to 1000, so the points at z 0 used below, 999
    // units away from this camera, are just within range.
    GlobalTransform camera = GlobalTransform{}.mul(Transform::from_xyz(100, 50, 999));
    Camera c;
    LogicalViewport v = logical_viewport(c, {1280, 720}, 2.0f);  // 640 x 360 logical
    EXPECT_EQ(v.size, glm::vec2(640, 360));
    EXPECT_EQ(ok(world_to_viewport(p, camera, v, {100, 50, 0})), glm::vec2(320, 180));
    // Half the view to the left and half of it up is the top-left corner. Viewport y grows
    // downwards while world y grows upwards, so the sign of y flips.
    EXPECT_EQ(ok(world_to_viewport(p, camera, v, {100 - 320, 50 + 180, 0})), glm::vec2(0, 0));
    // The opposite corner: x is 100 + 320 = 420 and y is 50 - 180 = -130.
    glm::vec2 w = ok(viewport_to_world_2d(p, camera, v, {640, 360}));
    EXPECT_NEAR(w.x, 420, 1e-3);
    EXPECT_NEAR(w.y, -130, 1e-3);

    // Rotated and zoomed camera: the round trip holds.
    OrthographicProjection fixed{ScalingFixed{30000, 16875}, 0, 1500};
    Transform t = Transform::from_xyz(-500, 700, 100);
    t.rotation = glm::angleAxis(0.7f, glm::vec3(0, 0, 1));
    GlobalTransform rotated = GlobalTransform{}.mul(t);
    // Two opposite corners and an uneven point go to the world and back. One pixel is 30000 /
    // 1280, about 23 units, so a tolerance of 0.01 pixel stands for roughly a quarter of a unit.
    for (glm::vec2 px : {glm::vec2(0, 0), glm::vec2(1280, 720), glm::vec2(13.5f, 600)}) {
        glm::vec2 world = ok(viewport_to_world_2d(fixed, rotated, {{0, 0}, {1280, 720}}, px));
        // The 2D world point has no depth of its own. z 0 lies 100 units in front of the camera at
        // z 100, within its range of 0 to 1500.
        glm::vec2 back = ok(world_to_viewport(fixed, rotated, {{0, 0}, {1280, 720}}, {world, 0}));
        EXPECT_NEAR(back.x, px.x, 1e-2);
        EXPECT_NEAR(back.y, px.y, 1e-2);
    }
    // Failures carry printable names.
    auto behind = world_to_viewport(fixed, rotated, {{0, 0}, {1280, 720}}, {0, 0, 500});
    ASSERT_TRUE(std::holds_alternative<ViewportConversionError>(behind));
    EXPECT_EQ(to_string(std::get<ViewportConversionError>(behind)), "PastNearPlane");
    auto none = viewport_to_world_2d(p, camera, {{0, 0}, {0, 0}}, {1, 1});
    EXPECT_EQ(to_string(std::get<ViewportConversionError>(none)), "NoViewportSize");
    // z -2000 is 2100 units away, beyond the far limit of 1500.
    auto far = world_to_viewport(fixed, rotated, {{0, 0}, {1280, 720}}, {0, 0, -2000});
    EXPECT_EQ(to_string(std::get<ViewportConversionError>(far)), "PastFarPlane");
}

TEST(Projection, ViewportsAreLogicalPixelsOfTheirTarget) {
    Camera c;
    c.viewport = Viewport{{100, 50}, {400, 300}};
    // Viewports are set in physical pixels and returned in logical ones, so the scale factor 2
    // halves both the position and the size.
    LogicalViewport v = logical_viewport(c, {1280, 720}, 2.0f);
    EXPECT_EQ(v.position, glm::vec2(50, 25));
    EXPECT_EQ(v.size, glm::vec2(200, 150));
    // The handle may be empty here: only the kind of target decides that the factor of 2 is
    // ignored.
    c.target = ImageTarget{};
    c.viewport.reset();
    EXPECT_EQ(logical_viewport(c, {256, 256}, 2.0f).size, glm::vec2(256, 256));  // images have factor 1
}

TEST(TransformHierarchy, ParentScaleRotationAndZCompose) {
    Transform ship = Transform::from_xyz(10, 20, -100);
    ship.rotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1));
    ship.scale = {2, 2, 1};
    GlobalTransform parent = GlobalTransform{}.mul(ship);
    // The order matters: the parent's transform is applied to the child's. Swapping them would
    // leave the offset unscaled and unturned.
    GlobalTransform child = parent.mul(Transform::from_xyz(5, 0, 0.1f));
    glm::vec3 at = child.translation();
    EXPECT_NEAR(at.x, 10, 1e-4);   // (5, 0) scaled by 2 and turned by 90 degrees = (0, 10)
    EXPECT_NEAR(at.y, 30, 1e-4);
    EXPECT_NEAR(at.z, -99.9, 1e-4);  // z adds when the z scale is 1
    // The point is (6, 0) in the ship's frame, which scales to 12 and turns upwards: 20 + 12 = 32.
    EXPECT_NEAR(child.transform_point({1, 0, 0}).y, 32, 1e-4);  // the child's size scales with the parent
}

// Goes through all six combinations. Inherited takes over the parent's value, while Visible and
// Hidden settle the result whatever the parent says.
TEST(Visibility, ThreeValuesResolveDownTheHierarchy) {
    struct Case {
        Visibility own;
        bool parent;
        bool expected;
    } cases[] = {
        {Visibility::Inherited, true, true},  {Visibility::Inherited, false, false},
        {Visibility::Visible, false, true},   {Visibility::Visible, true, true},
        {Visibility::Hidden, true, false},    {Visibility::Hidden, false, false},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve_visibility(c.own, c.parent), c.expected);
}

TEST(Atlas, GridTilesAreRowMajorFromTheTopLeft) {
    // The arguments are tile size, columns, rows, padding between tiles and offset of the first
    // tile. Tile 1 starts at x 1 + 64 + 2 = 67, and tile 3 opens the second row at y 1 + 32 + 4 =
    // 37.
    auto layout = TextureAtlasLayout::from_grid({64, 32}, 3, 2, glm::uvec2(2, 4), glm::uvec2(1, 1));
    ASSERT_EQ(layout.len(), 6u);
    EXPECT_EQ(layout.textures[0].min, glm::uvec2(1, 1));
    EXPECT_EQ(layout.textures[1].min, glm::uvec2(67, 1));
    EXPECT_EQ(layout.textures[3].min, glm::uvec2(1, 37));
    EXPECT_EQ(layout.textures[5].max, glm::uvec2(1 + 2 * 66 + 64, 37 + 32));
    // The layout ends at the last tile, (197, 69). The leading offset is included, but no padding
    // follows the final column or row.
    EXPECT_EQ(layout.size, layout.textures[5].max);
}

// Shared setup for prepare_frame(), which turns a FrameInput into a PreparedFrame. The image
// handles are initialised from assets, so assets has to stay declared before them. Some tests
// prepare twice into the same out, which also checks that old contents are replaced.
struct FrameTest : ::testing::Test {
    TestAssets assets;
    text::TextEngine texts;
    PreparedFrame out;
    Handle<Image> red = assets.images.add(Image::solid(4, 4, 255, 0, 0));
    Handle<Image> blue = assets.images.add(Image::solid(4, 4, 0, 0, 255));

    FrameInput input() {
        FrameInput f;
        f.window_physical_size = {800, 600};
        return f;
    }
    static CameraView camera(int order, RenderLayers layers = {}) {
        CameraView v;
        v.camera.order = order;
        v.layers = layers;
        v.transform = GlobalTransform{};  // identity: the default projection sees z -1000 .. 1000
        return v;
    }
};

TEST_F(FrameTest, CamerasDrawInOrderAndOnlyTheFirstOnATargetClears) {
    Handle<Image> minimap = assets.images.add(Image::target(64, 64));
    FrameInput f = input();
    f.clear_color = {0.1f, 0.2f, 0.3f, 1};
    CameraView hud = camera(3);
    hud.camera.hdr = true;
    hud.camera.clear_color = LinearRgba::transparent();
    CameraView ui = camera(2);
    CameraView map = camera(1);
    map.camera.target = ImageTarget{minimap};
    CameraView zoom = camera(0);
    CameraView off = camera(-1);
    off.camera.is_active = false;
    // The input order is deliberately not the drawing order. Sorted by order and without the
    // inactive camera, the result is zoom, map, ui, hud, whose input positions are 3, 2, 1 and 0.
    f.cameras = {hud, ui, map, zoom, off};
    prepare_frame(f, assets, texts, out);
    ASSERT_EQ(out.cameras.size(), 4u);
    EXPECT_FALSE(out.cameras[0].target_image.has_value());
    EXPECT_EQ(out.cameras[1].target_image, minimap.id());
    EXPECT_EQ(out.cameras[1].camera_index, 2u);  // where it was in the input
    EXPECT_EQ(out.cameras[0].target_clear, f.clear_color);                  // zoom: first on the window
    EXPECT_EQ(out.cameras[1].target_size, glm::uvec2(64, 64));              // minimap image
    // "First" is judged per target: the map camera comes second overall but is the first to draw
    // on its image, so it clears it.
    EXPECT_EQ(out.cameras[1].target_clear, f.clear_color);
    EXPECT_FALSE(out.cameras[2].target_clear.has_value());                  // the UI camera draws over
    EXPECT_FALSE(out.cameras[3].target_clear.has_value());                  // so does the HUD
    EXPECT_TRUE(out.cameras[3].hdr);
    EXPECT_EQ(out.cameras[3].hdr_clear, LinearRgba::transparent());         // its own target, transparent

    // A zero-sized window draws nothing; a missing target image skips its camera.
    f.window_physical_size = {0, 0};
    assets.images.remove(minimap);
    // The handle in the map camera now refers to a removed image. Three cameras drop out for the
    // window and one for the image, and the four entries of the previous call must be gone from
    // out.
    prepare_frame(f, assets, texts, out);
    EXPECT_TRUE(out.cameras.empty());
}

TEST_F(FrameTest, LayersSelectTheCamerasThatDrawAnEntity) {
    FrameInput f = input();
    // A camera draws an entity when their layer sets share at least one layer. The first sprite
    // meets all three cameras, because the third also has layer 1; the second meets only the
    // third, and the one with no layers meets none.
    f.cameras = {camera(0, RenderLayers::of({0})), camera(1, RenderLayers::of({1})), camera(2, RenderLayers::of({1, 2}))};
    f.drawables = {sprite_at(red, {0, 0, 0}, RenderLayers::of({0, 1})), sprite_at(red, {0, 0, 0}, RenderLayers::of({2})),
                   sprite_at(red, {0, 0, 0}, RenderLayers::none())};
    prepare_frame(f, assets, texts, out);
    ASSERT_EQ(out.cameras.size(), 3u);
    EXPECT_EQ(out.cameras[0].item_count, 1u);
    EXPECT_EQ(out.cameras[1].item_count, 1u);
    EXPECT_EQ(out.cameras[2].item_count, 2u);
}

TEST_F(FrameTest, ItemsSortBackToFrontAndBatchByTexture) {
    FrameInput f = input();
    f.cameras = {camera(0)};
    // Spawn order mixes depths and textures; drawing order must follow z.
    f.drawables = {sprite_at(red, {0, 0, 5}), sprite_at(blue, {0, 0, -5}), sprite_at(red, {0, 0, 1}),
                   sprite_at(red, {0, 0, 2}), sprite_at(blue, {0, 0, 9}), sprite_at(red, {0, 0, 2000})};
    prepare_frame(f, assets, texts, out);
    ASSERT_EQ(out.cameras[0].item_count, 5u);  // z 2000 lies beyond the camera's near plane
    std::vector<float> zs;
    // A sprite has four vertices at the same depth, so every fourth vertex gives the depth of one
    // sprite, in drawing order.
    for (std::size_t i = 0; i < out.vertices.size(); i += 4) zs.push_back(out.vertices[i].position.z);
    EXPECT_EQ(zs, (std::vector<float>{-5, 1, 2, 5, 9}));
    // blue | red red red | blue: consecutive sprites of one texture share a draw call.
    ASSERT_EQ(out.batches.size(), 3u);
    // Three sprites with two triangles each make 3 * 6 = 18 indices. The two blue ones cannot join
    // into one batch, since the red ones lie between them in depth and drawing order must be kept.
    EXPECT_EQ(out.batches[1].index_count, 18u);
    EXPECT_EQ(out.batches[1].texture, (TextureRef{TextureKind::Image, id_key(red.id())}));
}

TEST_F(FrameTest, SpritesTakeTheirSizeFromTheImageAtlasOrCustomSize) {
    Handle<Image> sheet = assets.images.add(Image::solid(128, 64, 255, 255, 255));
    // 4 x 2 tiles of 32 pixels fill the 128 x 64 sheet exactly, with indices 0 to 7.
    Handle<TextureAtlasLayout> grid = assets.layouts.add(TextureAtlasLayout::from_grid({32, 32}, 4, 2));
    FrameInput f = input();
    f.cameras = {camera(0)};
    Sprite plain{sheet};
    Sprite tile{sheet};
    tile.texture_atlas = TextureAtlas{grid, 5};
    Sprite out_of_range = tile;
    // One past the last tile. Such a sprite is left out rather than drawn whole or with a wrong
    // tile, so only two quads of four vertices remain.
    out_of_range.texture_atlas->index = 8;
    f.drawables = {{GlobalTransform{}, {}, SpriteDraw{plain}},
                   {GlobalTransform{}.mul(Transform::from_xyz(0, 0, 1)), {}, SpriteDraw{tile}},
                   {GlobalTransform{}, {}, SpriteDraw{out_of_range}}};
    prepare_frame(f, assets, texts, out);
    ASSERT_EQ(out.vertices.size(), 8u);
    EXPECT_EQ(out.vertices[0].position, glm::vec3(-64, 32, 0));   // top-left of the whole image
    EXPECT_EQ(out.vertices[0].uv, glm::vec2(0, 0));
    EXPECT_EQ(out.vertices[4].position, glm::vec3(-16, 16, 1));   // one 32 x 32 tile
    EXPECT_EQ(out.vertices[4].uv, glm::vec2(0.25f, 0.5f));        // tile 5: column 1, row 1
    // Within a quad, vertex 0 is the top-left corner and vertex 2 the bottom-right. Tile 5 covers
    // pixels 32 to 64 in both directions, which is 0.25 to 0.5 of the width and 0.5 to 1 of the
    // height.
    EXPECT_EQ(out.vertices[6].uv, glm::vec2(0.5f, 1.0f));
}

TEST_F(FrameTest, MeshesMultiplyVertexColoursByTheMaterialAndExpandStrips) {
    Mesh strip{Topology::LineStrip, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}};
    strip.colors = {{1, 0, 0, 1}, {0, 1, 0, 0.5f}, {0, 0, 1, 1}};
    Mesh triangles{Topology::TriangleList, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}};
    // Index 9 does not exist in a mesh of four points. That triangle is dropped and the others are
    // kept, leaving the 6 indices expected below.
    triangles.indices = {0, 1, 2, 0, 2, 3, 0, 9, 1};  // the last triangle refers outside the mesh
    Handle<Mesh> a = assets.meshes.add(strip), b = assets.meshes.add(triangles);
    FrameInput f = input();
    f.cameras = {camera(0)};
    f.drawables = {{GlobalTransform{}, {}, MeshDraw{a, {0.5f, 1, 1, 0.5f}}},
                   {GlobalTransform{}.mul(Transform::from_xyz(0, 0, 1)), {}, MeshDraw{b}}};
    prepare_frame(f, assets, texts, out);
    ASSERT_EQ(out.batches.size(), 2u);
    EXPECT_TRUE(out.batches[0].lines);
    // The inner point of the strip is used by both segments, so 3 points give 2 * 2 = 4 indices.
    EXPECT_EQ(out.batches[0].index_count, 4u);  // a 3-point strip is 2 segments
    EXPECT_EQ(out.vertices[0].color, glm::vec4(0.5f, 0, 0, 0.5f));
    // Alpha is multiplied like the other channels: 0.5 from the vertex times 0.5 from the material
    // is 0.25.
    EXPECT_EQ(out.vertices[1].color, glm::vec4(0, 1, 0, 0.25f));
    EXPECT_FALSE(out.batches[1].lines);
    EXPECT_EQ(out.batches[1].index_count, 6u);

    // An edited mesh is drawn as edited in the next frame.
    assets.meshes.get_mut(a)->colors[0] = {0, 0, 1, 1};
    // The input still holds the same handle, so the change can only show if the mesh data is read
    // again or its change is noticed. The new blue times the material gives (0, 0, 1, 0.5).
    prepare_frame(f, assets, texts, out);
    EXPECT_EQ(out.vertices[0].color, glm::vec4(0, 0, 1, 0.5f));
}

TEST_F(FrameTest, TextIsCentredOnItsTransform) {
    auto bytes = [] {
        std::FILE* file = std::fopen("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf", "rb");
        std::vector<std::uint8_t> data;
        // An int and not a byte, so that EOF stays distinct from a valid byte of 0xFF and the read
        // does not stop early.
        int c;
        while ((c = std::fgetc(file)) != EOF) data.push_back(std::uint8_t(c));
        std::fclose(file);
        return data;
    }();
    text::Font font = std::get<text::Font>(text::Font::load(bytes));
    FrameInput f = input();
    f.cameras = {camera(0)};
    // TextDraw takes a plain pointer to the font, so the font has to stay alive for as long as
    // this input is prepared.
    f.drawables = {{GlobalTransform{}.mul(Transform::from_xyz(100, 50, 0)), {}, TextDraw{&font, "HH", 40}}};
    prepare_frame(f, assets, texts, out);
    // One quad of four vertices for each of the two letters.
    ASSERT_EQ(out.vertices.size(), 8u);
    // Starts with the bounds inside out, so the first vertex sets both of them.
    glm::vec2 min{1e9f}, max{-1e9f};
    for (const auto& v : out.vertices) {
        min = glm::min(min, glm::vec2(v.position));
        max = glm::max(max, glm::vec2(v.position));
    }
    // Checks the middle of the drawn quads, not of the text's advance width. The two can differ
    // slightly, because a glyph does not fill its advance evenly, hence the tolerance of 2.
    EXPECT_NEAR((min.x + max.x) / 2, 100, 2);
    EXPECT_GT(max.x - min.x, 40);
    EXPECT_EQ(out.batches.size(), 1u);  // both glyphs on one atlas page
    EXPECT_EQ(out.batches[0].texture.kind, TextureKind::Glyphs);
}
