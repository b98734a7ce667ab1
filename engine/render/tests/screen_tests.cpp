// Small scenes drawn in a real window under Xvfb, checked by pixel colours at known positions.
#include <malloc.h>

#include <fstream>
#include <iterator>

#include "engine/render/tests/screen_fixture.hpp"

using namespace engine;
using namespace engine::render;
using namespace engine::render::testing;

namespace {

Drawable sprite(const Handle<Image>& image, glm::vec3 at, glm::vec2 size, LinearRgba color = LinearRgba::white(),
                RenderLayers layers = {}) {
    return sprite_at(image, at, layers, size, color);
}

}  // namespace

struct Scenes : ScreenTest {
    Handle<Image> white = assets.images.add(Image::solid(2, 2, 255, 255, 255));
};

TEST_F(Scenes, ContextIsOpenGl33Core) {
    GLint major = 0, minor = 0, profile = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_GE(major * 10 + minor, 33) << window->gl_version();
    EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
}

TEST_F(Scenes, CamerasComposeInOrderAndOnlyTheFirstClears) {
    FrameInput f = frame({0, 0, 1, 1});  // global clear colour: blue
    CameraView under = camera(-1, RenderLayers::of({2}));
    CameraView main = camera(0, RenderLayers::of({0}));
    main.camera.clear_color = LinearRgba{1, 0, 0, 1};  // not first on the window: never applied
    CameraView right = camera(1, RenderLayers::of({1}));
    right.camera.viewport = Viewport{{160, 0}, {160, 240}};
    right.camera.clear_color = LinearRgba{1, 1, 0, 1};
    f.cameras = {right, main, under};  // listed out of order
    f.drawables = {sprite(white, {0, 0, 0}, {40, 40}, {0, 1, 0, 1}, RenderLayers::of({0})),
                   sprite(white, {0, 0, 0}, {80, 80}, {1, 0, 1, 1}, RenderLayers::of({2})),
                   sprite(white, {0, 0, 0}, {20, 20}, {1, 1, 1, 1}, RenderLayers::of({1}))};
    draw(f);
    EXPECT_PIXEL(5, 5, 0, 0, 255);       // cleared once, by the first camera
    EXPECT_PIXEL(300, 5, 0, 0, 255);     // the viewport camera did not clear
    EXPECT_PIXEL(160 - 35, 120, 255, 0, 255);  // order -1 drew first ...
    EXPECT_PIXEL(150, 120, 0, 255, 0);   // ... and order 0 over it
    EXPECT_PIXEL(240, 120, 255, 255, 255);     // the viewport camera's origin is its viewport's centre
    EXPECT_PIXEL(240 + 14, 120, 0, 0, 255);
}

TEST_F(Scenes, LayersAndDepthSelectAndOrderWhatIsDrawn) {
    FrameInput f = frame();
    CameraView cam = camera(0, RenderLayers::of({0, 1}));
    f.cameras = {cam};
    f.drawables = {
        sprite(white, {-60, 0, 5}, {40, 40}, {0, 1, 0, 1}, RenderLayers::of({1, 3})),   // shared layer 1
        sprite(white, {60, 0, 0}, {40, 40}, {1, 0, 0, 1}, RenderLayers::of({2})),       // not drawn
        sprite(white, {0, 0, 2}, {40, 40}, {1, 0, 0, 1}),                               // behind ...
        sprite(white, {0, 0, 3}, {20, 20}, {0, 0, 1, 1}),                               // ... this
        sprite(white, {0, 60, 1001}, {20, 20}, {1, 1, 1, 1}),                           // beyond near
    };
    draw(f);
    EXPECT_PIXEL(100, 120, 0, 255, 0);
    EXPECT_PIXEL(220, 120, 0, 0, 0);
    EXPECT_PIXEL(160, 120, 0, 0, 255);
    EXPECT_PIXEL(175, 120, 255, 0, 0);
    EXPECT_PIXEL(160, 60, 0, 0, 0);
}

TEST_F(Scenes, ImageTargetIsShownBySpriteUprightAndResizes) {
    Handle<Image> map = assets.images.add(Image::target(64, 64));
    FrameInput f = frame();
    CameraView minimap = camera(0, RenderLayers::of({1}));
    minimap.camera.target = ImageTarget{map};
    minimap.camera.clear_color = LinearRgba{0, 1, 0, 1};
    minimap.projection.scaling_mode = ScalingFixed{64, 64};
    CameraView ui = camera(1, RenderLayers::of({2}));
    f.cameras = {ui, minimap};
    f.drawables = {sprite(white, {-16, 16, 0}, {32, 32}, {1, 0, 0, 1}, RenderLayers::of({1})),  // top-left
                   sprite(map, {0, 0, 0}, {128, 128}, LinearRgba::white(), RenderLayers::of({2}))};
    draw(f);
    EXPECT_PIXEL(160 - 32, 120 - 32, 255, 0, 0);
    EXPECT_PIXEL(160 + 32, 120 - 32, 0, 255, 0);
    EXPECT_PIXEL(160 + 32, 120 + 32, 0, 255, 0);
    EXPECT_PIXEL(10, 10, 0, 0, 0);

    // Resized at run time: later frames render at the new size into the same image.
    assets.images.get_mut(map)->resize(16, 16);
    minimap.projection.scaling_mode = ScalingFixed{64, 64};
    draw(f);
    EXPECT_PIXEL(160 - 32, 120 - 32, 255, 0, 0);
    EXPECT_PIXEL(160 + 32, 120 + 32, 0, 255, 0);
}

TEST_F(Scenes, LaterFramesRedrawOnlyWhatChangedAndKeepTheRest) {
    Handle<Image> map = assets.images.add(Image::target(32, 32));
    FrameInput f = frame({0, 0, 0.2f, 1});
    CameraView world = camera(0, RenderLayers::of({0}));
    CameraView minimap = camera(1, RenderLayers::of({1}));
    minimap.camera.target = ImageTarget{map};
    minimap.camera.clear_color = LinearRgba{0, 0, 0, 1};
    minimap.projection.scaling_mode = ScalingFixed{32, 32};
    CameraView ui = camera(2, RenderLayers::of({2}));
    f.cameras = {world, minimap, ui};
    f.drawables = {sprite(white, {-100, 0, 0}, {30, 30}, {1, 0, 0, 1}, RenderLayers::of({0})),
                   sprite(white, {0, 0, 0}, {30, 30}, {0, 1, 0, 1}, RenderLayers::of({0})),
                   sprite(white, {0, 0, 0}, {32, 32}, {1, 1, 0, 1}, RenderLayers::of({1})),
                   sprite(map, {100, 0, 0}, {40, 40}, LinearRgba::white(), RenderLayers::of({2}))};
    EXPECT_EQ(draw(f), PixelRect::whole({width, height}));
    const Rgb background = pixel(10, 10);
    EXPECT_PIXEL(260, 120, 255, 255, 0);
    EXPECT_TRUE(draw(f).empty()) << "an unchanged frame changes no pixel";

    // The green square moves right; the red one and the background stay as they were.
    f.drawables[1] = sprite(white, {40, 0, 0}, {30, 30}, {0, 1, 0, 1}, RenderLayers::of({0}));
    const PixelRect moved = draw(f);
    EXPECT_FALSE(moved.empty());
    EXPECT_LT(moved.width(), int(width) / 2);
    EXPECT_EQ(pixel(160 - 10, 120), background);  // where it was
    EXPECT_PIXEL(160 + 40, 120, 0, 255, 0);
    EXPECT_PIXEL(60, 120, 255, 0, 0);
    EXPECT_EQ(pixel(10, 10), background);

    // What the minimap image shows changes: the sprite showing it follows.
    f.drawables[2] = sprite(white, {0, 0, 0}, {32, 32}, {0, 0, 1, 1}, RenderLayers::of({1}));
    EXPECT_FALSE(draw(f).empty());
    EXPECT_PIXEL(260, 120, 0, 0, 255);
    EXPECT_PIXEL(160 + 40, 120, 0, 255, 0);

    // A back buffer that was swapped away is presented whole again.
    renderer->back_buffer_lost();
    EXPECT_EQ(draw(f), PixelRect::whole({width, height}));
    EXPECT_PIXEL(60, 120, 255, 0, 0);
}

TEST_F(Scenes, TheClearShowsWhereverTheFirstPictureLetsItThrough) {
    // A picture over the whole view hides the clear colour only where it is opaque everywhere;
    // one frame after another, so a skipped clear never leaves an old picture behind.
    Image holed = Image::solid(2, 2, 255, 255, 255);
    holed.pixels[3] = 0;  // the top-left texel is transparent
    Handle<Image> hole = assets.images.add(std::move(holed));
    struct Case {
        std::string name;
        Handle<Image> image;
        LinearRgba tint;
        Rgb top_left, bottom_right;
    } cases[] = {
        {"opaque", white, {0, 1, 0, 1}, {0, 255, 0}, {0, 255, 0}},
        {"translucent tint", white, {0, 1, 0, 0.5f}, {0, 188, 188}, {0, 188, 188}},
        {"a transparent texel", hole, {1, 1, 1, 1}, {0, 0, 255}, {255, 255, 255}},
        {"opaque again", white, {1, 0, 0, 1}, {255, 0, 0}, {255, 0, 0}},
    };
    for (const auto& c : cases) {
        FrameInput f = frame({0, 0, 1, 1});
        f.cameras = {camera(0)};
        Drawable cover = sprite(c.image, {0, 0, 0}, {float(width) + 40, float(height) + 40}, c.tint);
        std::get<SpriteDraw>(cover.what).sprite.texture_atlas.reset();
        f.drawables = {cover};
        draw(f);
        EXPECT_TRUE(near(pixel(20, 20), c.top_left, 8)) << c.name << " got " << pixel(20, 20);
        EXPECT_TRUE(near(pixel(300, 220), c.bottom_right, 8)) << c.name << " got " << pixel(300, 220);
    }
}

TEST_F(Scenes, AtlasIndexSelectsTheTile) {
    // Four 8 x 8 tiles in a row: red, green, blue, white.
    Image sheet = Image::solid(32, 8, 0, 0, 0);
    const std::uint8_t colors[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 32; ++x)
            for (int c = 0; c < 3; ++c) sheet.pixels[(y * 32 + x) * 4 + c] = colors[x / 8][c];
    Handle<Image> image = assets.images.add(sheet);
    Handle<TextureAtlasLayout> grid = assets.layouts.add(TextureAtlasLayout::from_grid({8, 8}, 4, 1));
    FrameInput f = frame();
    f.cameras = {camera(0)};
    for (int i = 0; i < 4; ++i) {
        Sprite s{image};
        s.texture_atlas = TextureAtlas{grid, std::size_t(3 - i)};
        Transform t = Transform::from_xyz(-90.0f + 60.0f * float(i), 0, 0);
        t.scale = {4, 4, 1};  // 32 x 32 on screen
        f.drawables.push_back({GlobalTransform{}.mul(t), {}, SpriteDraw{s}});
    }
    draw(f);
    EXPECT_PIXEL(70, 120, 255, 255, 255);
    EXPECT_PIXEL(130, 120, 0, 0, 255);
    EXPECT_PIXEL(190, 120, 0, 255, 0);
    EXPECT_PIXEL(250, 120, 255, 0, 0);
    EXPECT_PIXEL(70 + 20, 120, 0, 0, 0);  // one tile wide, no bleeding
}

TEST_F(Scenes, MeshesBlendVertexColoursWithTheirMaterial) {
    Mesh triangle{Topology::TriangleList, {{-100, -80, 0}, {100, -80, 0}, {0, 100, 0}}};
    triangle.colors = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    // Lines run through pixel centres (1 px wide).
    Mesh line{Topology::LineStrip, {{-150, 110.5f, 0}, {150.5f, 110.5f, 0}, {150.5f, -110, 0}}};
    line.colors = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
    Mesh square{Topology::TriangleList, {{-20, -20, 0}, {20, -20, 0}, {20, 20, 0}, {-20, 20, 0}}};
    square.indices = {0, 1, 2, 0, 2, 3};
    Handle<Mesh> t = assets.meshes.add(triangle), l = assets.meshes.add(line), s = assets.meshes.add(square);
    FrameInput f = frame();
    f.cameras = {camera(0)};
    f.drawables = {{GlobalTransform{}, {}, MeshDraw{t}},
                   {GlobalTransform{}, {}, MeshDraw{l, {1, 1, 0, 1}}},
                   {GlobalTransform{}.mul(Transform::from_xyz(0, 0, 1)), {}, MeshDraw{s, {1, 1, 1, 0.5f}}}};
    draw(f);
    Rgb near_red = pixel(160 - 90, 120 + 75), near_green = pixel(160 + 90, 120 + 75), near_blue = pixel(160, 120 - 90);
    EXPECT_GT(near_red[0], 200);
    EXPECT_LT(near_red[1], 120);
    EXPECT_GT(near_green[1], 200);
    EXPECT_GT(near_blue[2], 200);
    EXPECT_PIXEL(100, 9, 255, 255, 0);   // the strip's first segment, white x yellow
    EXPECT_PIXEL(310, 120, 255, 255, 0);  // its second segment
    // Half-transparent white over the triangle's middle: halfway in linear light.
    Rgb mixed = pixel(160, 120);
    EXPECT_GT(mixed[0], 150);
    EXPECT_GT(mixed[1], 150);
    EXPECT_GT(mixed[2], 150);

    // Edited in place: the next frame shows the new colours.
    assets.meshes.get_mut(t)->colors = {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}};
    draw(f);
    EXPECT_PIXEL(160 - 90, 120 + 75, 0, 0, 0);
}

TEST_F(Scenes, TextDrawsWhereItMeasures) {
    std::ifstream in("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf", std::ios::binary);
    text::Font font = std::get<text::Font>(text::Font::load({std::istreambuf_iterator<char>(in), {}}));
    FrameInput f = frame();
    f.cameras = {camera(0)};
    f.drawables = {{GlobalTransform{}, {}, TextDraw{&font, "IIII", 80, {1, 1, 1, 1}}}};
    draw(f);
    // Scan the middle row for lit pixels: they span the measured width, centred.
    int first = -1, last = -1, lit = 0;
    for (int x = 0; x < int(width); ++x)
        if (pixel(x, 120)[0] > 128) {
            if (first < 0) first = x;
            last = x;
            ++lit;
        }
    const float measured = texts.measure(font, "IIII", 80).x;
    ASSERT_GE(first, 0);
    EXPECT_NEAR((first + last) / 2.0, 160, 3);
    EXPECT_GT(last - first, measured * 0.7);
    EXPECT_LT(last - first, measured);
    EXPECT_GT(lit, 20);
    EXPECT_LT(lit, last - first);  // gaps between the strokes
    EXPECT_PIXEL(160, 20, 0, 0, 0);

    // A glyph first drawn later joins the page already on the GPU (just its rectangle is sent).
    f.drawables = {{GlobalTransform{}, {}, TextDraw{&font, "IIII", 80, {1, 1, 1, 1}}},
                   {GlobalTransform{}.mul(Transform::from_xyz(0, 60, 0)), {}, TextDraw{&font, "H", 40, {1, 1, 1, 1}}}};
    draw(f);
    int h_lit = 0;
    for (int x = 130; x < 190; ++x) h_lit += pixel(x, 60)[0] > 128;  // the bar of the H
    EXPECT_GT(h_lit, 8);
    EXPECT_GT(pixel(first + 2, 120)[0], 0) << "the glyphs sent before are still there";
}

TEST_F(Scenes, HdrCameraGlowsAboveOneAndBlendsOverTheWindow) {
    FrameInput f = frame({0, 0, 0.2f, 1});
    CameraView world = camera(0, RenderLayers::of({0}));
    CameraView hud = camera(3, RenderLayers::of({3}));
    hud.camera.hdr = true;
    hud.camera.clear_color = LinearRgba::transparent();
    hud.camera.bloom = Bloom{0.6f, 0.0f, 0.0f, 0.25f, 1.0f, 0.2f, 256};
    f.cameras = {world, hud};
    f.drawables = {sprite(white, {0, 0, 0}, {320, 240}, {0, 0, 0.2f, 1}, RenderLayers::of({0})),
                   sprite(white, {-80, 0, 0}, {30, 30}, {8, 0.5f, 0.2f, 1}, RenderLayers::of({3})),    // glows
                   sprite(white, {80, 0, 0}, {30, 30}, {0.9f, 0.9f, 0.9f, 1}, RenderLayers::of({3}))};  // does not
    draw(f);
    const Rgb background = pixel(10, 10);
    EXPECT_PIXEL(10, 10, 0, 0, 124);  // the window's content shows through the transparent HDR target
    Rgb bright = pixel(80, 120);
    EXPECT_GT(bright[0], 245);
    Rgb halo = pixel(80 + 25, 120);  // 10 px outside the bright square
    EXPECT_GT(halo[0], background[0] + 20);
    Rgb dim = pixel(240, 120);
    EXPECT_GT(dim[0], 200);            // tonemapped, not clipped to black
    EXPECT_LT(dim[0], 250);            // the filmic curve compresses 0.9
    EXPECT_PIXEL(240 + 25, 120, background[0], background[1], background[2]);  // below the threshold: no glow
}

TEST_F(Scenes, BloomCompositeModesAndScaleShapeTheGlow) {
    // Two squares above the bloom threshold on a black window, seen through an HDR camera's
    // bloom with one setting changed at a time: a dim one (left) whose centre shows how the glow
    // joins the picture, a bright one (right) whose glow shows 3.5 px beyond its right and top
    // edges.
    struct Look {
        Rgb centre, right, top;
    };
    auto look = [&](std::optional<Bloom> bloom) {
        renderer = std::make_unique<Renderer>();  // each look drawn afresh
        FrameInput f = frame(LinearRgba::black());
        CameraView hud = camera(3, RenderLayers::of({3}));
        hud.camera.hdr = true;
        hud.camera.clear_color = LinearRgba::transparent();
        hud.camera.bloom = bloom;
        f.cameras = {camera(0, RenderLayers::of({0})), hud};
        f.drawables = {sprite(white, {-80, 0, 0}, {20, 20}, {1.5f, 1.5f, 1.5f, 1}, RenderLayers::of({3})),
                       sprite(white, {80, 0, 0}, {20, 20}, {3, 3, 3, 1}, RenderLayers::of({3}))};
        draw(f);
        // The bright square spans x 230..250 and y 110..130 (from the top).
        return Look{pixel(80, 120), pixel(250 + 3, 120), pixel(240, 110 - 4)};
    };
    auto bloom = [](BloomCompositeMode mode, glm::vec2 scale) {
        return Bloom{0.6f, 0.0f, 0.0f, 0.25f, 1.0f, 0.2f, 256, mode, scale};
    };
    const Look none = look(std::nullopt);
    const Look additive = look(bloom(BloomCompositeMode::Additive, {1, 1}));
    const Look conserving = look(bloom(BloomCompositeMode::EnergyConserving, {1, 1}));
    const Look wide = look(bloom(BloomCompositeMode::Additive, {2, 1}));
    // Without bloom nothing lights the black beyond a square.
    EXPECT_LT(none.right[0], 4);
    EXPECT_LT(none.top[0], 4);
    // Additive: the glow comes on top of the picture, inside and around the squares.
    EXPECT_GE(additive.centre[0], none.centre[0] + 2);
    EXPECT_GT(additive.right[0], none.right[0] + 40);
    // Energy-conserving: the picture gives up the light that glows, so a square itself is dimmer
    // than without bloom, while the glow around it is the additive one.
    EXPECT_LT(conserving.centre[0], none.centre[0] - 3);
    EXPECT_LT(conserving.centre[0], additive.centre[0] - 5);
    EXPECT_NEAR(conserving.right[0], additive.right[0], 4);
    // A round glow for scale (1, 1); scale (2, 1) stretches it along x.
    EXPECT_NEAR(additive.right[0], additive.top[0], 8);
    EXPECT_GT(wide.right[0], wide.top[0] + 12);
    EXPECT_GT(wide.right[0], additive.right[0] + 12);
}

TEST_F(Scenes, AnHdrCameraWithNothingToDrawLeavesTheWindowAsItIs) {
    FrameInput f = frame({0, 0, 0.2f, 1});
    CameraView hud = camera(3, RenderLayers::of({3}));
    hud.camera.hdr = true;
    hud.camera.clear_color = LinearRgba::transparent();
    hud.camera.bloom = Bloom{0.6f, 0.0f, 0.0f, 0.25f, 1.0f, 0.2f, 256, BloomCompositeMode::Additive};
    f.cameras = {camera(0, RenderLayers::of({0})), hud};
    f.drawables = {sprite(white, {-80, 0, 0}, {30, 30}, {0.9f, 0.3f, 0.1f, 1}, RenderLayers::of({0}))};
    draw(f);
    const Rgb square = pixel(80, 120), background = pixel(300, 220);
    f.cameras = {camera(0, RenderLayers::of({0}))};
    draw(f);
    EXPECT_EQ(pixel(80, 120), square);
    EXPECT_EQ(pixel(300, 220), background);
}

TEST_F(Scenes, SceneBuiltAndDroppedThousandTimesLeavesGlObjectsAndMemoryAsTheyWere) {
    std::ifstream in("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf", std::ios::binary);
    text::Font font = std::get<text::Font>(text::Font::load({std::istreambuf_iterator<char>(in), {}}));
    const char* labels[] = {"alpha", "beta", "gamma"};
    auto scene = [&](int i) {
        Handle<Image> map = assets.images.add(Image::target(48 + std::uint32_t(i % 3) * 16, 64));
        Handle<Image> picture = assets.images.add(Image::solid(16, 16, 200, 100, 50));
        Mesh mesh{Topology::TriangleList, {{0, 0, 0}, {30, 0, 0}, {0, 30, 0}}};
        Handle<Mesh> triangle = assets.meshes.add(mesh);
        FrameInput f = frame();
        CameraView minimap = camera(1, RenderLayers::of({1}));
        minimap.camera.target = ImageTarget{map};
        CameraView hud = camera(3, RenderLayers::of({3}));
        hud.camera.hdr = true;
        hud.camera.clear_color = LinearRgba::transparent();
        hud.camera.bloom = Bloom{};
        f.cameras = {camera(0, RenderLayers::of({0, 2})), minimap, hud};
        f.drawables = {sprite(picture, {0, 0, 0}, {40, 40}, LinearRgba::white(), RenderLayers::of({0, 1})),
                       sprite(map, {60, 0, 0}, {40, 40}, LinearRgba::white(), RenderLayers::of({2})),
                       {GlobalTransform{}, RenderLayers::of({3}), MeshDraw{triangle, {3, 3, 3, 1}}},
                       {GlobalTransform{}, RenderLayers::of({0}), TextDraw{&font, labels[i % 3], 14}}};
        draw(f);
        window->swap();
    };
    auto upkeep = [&] {
        for (const auto& e : assets.images.upkeep())
            if (e.kind == AssetEvent<Image>::Kind::Removed) renderer->forget_image(e.id);
        assets.meshes.upkeep();
    };
    for (int i = 0; i < 20; ++i) {  // warm up the renderer's lasting buffers, caches and the driver
        scene(i);
        upkeep();
    }
    const gl::ObjectCounts objects = renderer->objects();
    // Heap in use, mmapped blocks included (glibc moves large blocks between the two).
    auto heap = [] {
        struct mallinfo2 m = mallinfo2();
        return std::int64_t(m.uordblks + m.hblkhd);
    };
    const std::int64_t memory = heap();
    for (int i = 0; i < 1000; ++i) {
        scene(i);
        upkeep();
    }
    EXPECT_EQ(renderer->objects(), objects);
    EXPECT_EQ(assets.images.size(), 1u);  // only the fixture's white image
    EXPECT_EQ(assets.meshes.size(), 0u);
    const std::int64_t grown = heap() - memory;
    EXPECT_LT(grown, 256 * 1024) << "heap grew by " << grown << " bytes";
}
