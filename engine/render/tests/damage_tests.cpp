// What a frame changes against the one before, per target, without a GPU.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/render/damage.hpp"
#include "engine/render/tests/test_assets.hpp"

using namespace engine;
using namespace engine::render;
using engine::render::testing::TestAssets;
using engine::render::testing::sprite_at;

namespace {

// A 320 x 240 window seen by one camera (one unit per pixel, origin at the centre) and a 64 x 64
// image target seen by another.
struct Scene {
    // Declared before the handles because members are initialised in declaration order and the
    // handles are created from this store.
    TestAssets assets;
    text::TextEngine texts;
    Handle<Image> white = assets.images.add(Image::solid(2, 2, 255, 255, 255));
    Handle<Image> map = assets.images.add(Image::target(64, 64));
    FrameInput input;

    // Layers keep the two targets apart: layer 0 is seen by the window camera and layer 1 by the
    // minimap, so changing a drawable of one must leave the other's damage empty. The window
    // sprites differ in depth and colour, which lets a case change or remove one while the other
    // stays put.
    Scene() {
        input.window_physical_size = {320, 240};
        CameraView window;
        window.layers = RenderLayers::of({0});
        CameraView minimap;
        minimap.camera.order = 1;
        minimap.camera.target = ImageTarget{map};
        minimap.layers = RenderLayers::of({1});
        input.cameras = {window, minimap};
        input.drawables = {sprite_at(white, {-100, 50, 0}, RenderLayers::of({0}), {20, 20}),
                           sprite_at(white, {100, -50, 1}, RenderLayers::of({0}), {10, 10}, {1, 0, 0, 1}),
                           sprite_at(white, {0, 0, 0}, RenderLayers::of({1}), {8, 8})};
    }
    // Prepares the current input as if it had just been drawn. Every batch gets content version 1,
    // so two calls differ in versions only when a case edits them.
    DrawnFrame drawn() {
        DrawnFrame d;
        prepare_frame(input, assets, texts, d.frame);
        d.versions.assign(d.frame.batches.size(), 1);
        return d;
    }
};

// Window pixels (GL orientation) of a box centred at (x, y) world units with half side h, grown by 2.
PixelRect around(float x, float y, float h) {
    // 160 and 120 are half the window size, moving the centred origin to the corner; y is not
    // flipped because both point up. For example around(60, -50, 5) gives (213, 63)-(227, 77).
    return {int(160 + x - h) - 2, int(120 + y - h) - 2, int(160 + x + h) + 2, int(120 + y + h) + 2};
}

// The damage holds the expected pixels and at most one more on each side (the projection to
// pixels rounds outwards).
::testing::AssertionResult about(const PixelRect& got, const PixelRect& expected) {
    // The tolerance goes outwards only. With an expected x0 of 213, 212 and 213 pass, but 214
    // fails, because a changed pixel would be left out of the redraw. An empty expectation accepts
    // nothing but an empty rectangle.
    const bool ok = expected.empty() ? got.empty()
                                     : got.x0 <= expected.x0 && got.y0 <= expected.y0 && got.x1 >= expected.x1 &&
                                           got.y1 >= expected.y1 && got.x0 >= expected.x0 - 1 &&
                                           got.y0 >= expected.y0 - 1 && got.x1 <= expected.x1 + 1 &&
                                           got.y1 <= expected.y1 + 1;
    if (ok) return ::testing::AssertionSuccess();
    auto text = [](const PixelRect& r) {
        return "(" + std::to_string(r.x0) + ", " + std::to_string(r.y0) + ")-(" + std::to_string(r.x1) + ", " +
               std::to_string(r.y1) + ")";
    };
    return ::testing::AssertionFailure() << "damage " << text(got) << ", expected about " << text(expected);
}

}  // namespace

// Each case draws a fresh scene, applies one change, draws again and compares the damage of both
// targets. The window is checked by rectangle, the image target only for whether it has any
// damage.
TEST(Damage, OnlyWhatChangedIsRedrawn) {
    // Expected where a change cannot be confined to some items: a new clear colour, a moved
    // camera, or an added camera, even though no drawable is on that camera's layer.
    const PixelRect whole = PixelRect::whole({320, 240});
    struct Case {
        std::string name;
        // The earlier frame is passed too, so a case can alter history: setting its versions to 0
        // against the new frame's 1 imitates images whose pixels changed while every batch stayed
        // the same.
        std::function<void(Scene&, DrawnFrame&)> change;  // applied after the first frame
        PixelRect window;
        bool map_changed;
    } cases[] = {
        {"nothing changed", [](Scene&, DrawnFrame&) {}, {}, false},
        {"a sprite moved: its old and new places",
         [](Scene& s, DrawnFrame&) { s.input.drawables[1] = sprite_at(s.white, {60, -50, 1}, RenderLayers::of({0}), {10, 10}, {1, 0, 0, 1}); },
         around(60, -50, 5).united(around(100, -50, 5)), false},
        {"a sprite recoloured",
         [](Scene& s, DrawnFrame&) { std::get<SpriteDraw>(s.input.drawables[0].what).sprite.color = {0, 1, 0, 1}; },
         around(-100, 50, 10), false},
        {"a sprite came",
         [](Scene& s, DrawnFrame&) { s.input.drawables.push_back(sprite_at(s.white, {0, 0, 5}, RenderLayers::of({0}), {4, 4})); },
         around(0, 0, 2), false},
        {"a sprite went: only its place (the one drawn after it stays)",
         [](Scene& s, DrawnFrame&) { s.input.drawables.erase(s.input.drawables.begin()); },
         around(-100, 50, 10), false},
        {"the picture drawn changed its pixels",
         [](Scene&, DrawnFrame& before) { before.versions.assign(before.versions.size(), 0); },
         around(-100, 50, 10).united(around(100, -50, 5)), true},
        {"the clear colour changed", [](Scene& s, DrawnFrame&) { s.input.clear_color = {1, 0, 1, 1}; }, whole, true},
        {"the camera moved",
         [](Scene& s, DrawnFrame&) { s.input.cameras[0].transform = GlobalTransform{}.mul(Transform::from_xyz(1, 0, 0)); },
         whole, false},
        {"a camera came",
         [](Scene& s, DrawnFrame&) {
             CameraView over;
             over.camera.order = 2;
             over.layers = RenderLayers::of({2});
             s.input.cameras.push_back(over);
         },
         whole, false},
        {"only the image target's drawing changed",
         [](Scene& s, DrawnFrame&) { s.input.drawables[2] = sprite_at(s.white, {10, 0, 0}, RenderLayers::of({1}), {8, 8}); },
         {}, true},
    };
    for (auto& c : cases) {
        Scene scene;
        DrawnFrame before = scene.drawn();
        c.change(scene, before);
        const DrawnFrame now = scene.drawn();
        EXPECT_TRUE(about(target_damage(&before, now, std::nullopt).rect, c.window)) << c.name;
        EXPECT_EQ(target_damage(&before, now, scene.map.id()).rect.empty(), !c.map_changed) << c.name;
    }
}

// With no earlier frame there is nothing to compare, so a target that has a camera is damaged in
// full.
TEST(Damage, AFirstFrameDrawsEverythingAndNoCameraNothing) {
    Scene scene;
    const DrawnFrame first = scene.drawn();
    const TargetDamage d = target_damage(nullptr, first, std::nullopt);
    EXPECT_EQ(d.rect, PixelRect::whole({320, 240}));
    EXPECT_EQ(d.camera_changed, (std::vector<bool>{true, false}));  // the minimap draws into its image
    // No camera draws into this new image, so even a first frame leaves it without damage.
    EXPECT_EQ(target_damage(nullptr, first, scene.assets.images.add(Image::target(8, 8)).id()).rect, PixelRect{});
}

// The added camera draws one bright sprite on its own layer, over the window and with a
// transparent clear. Only that sprite's colour changes between the frames, from 4 to 1, so the
// damage beyond the sprite's own box comes from the bloom.
TEST(Damage, AnHdrCameraChangeSpreadsOverItsGlow) {
    Scene scene;
    CameraView hud;
    hud.camera.order = 3;
    hud.camera.hdr = true;
    hud.camera.clear_color = LinearRgba::transparent();
    hud.camera.bloom = Bloom{};
    hud.layers = RenderLayers::of({3});
    scene.input.cameras.push_back(hud);
    scene.input.drawables.push_back(sprite_at(scene.white, {0, 0, 0}, RenderLayers::of({3}), {20, 20}, {4, 4, 4, 1}));
    const DrawnFrame before = scene.drawn();
    std::get<SpriteDraw>(scene.input.drawables.back().what).sprite.color = {1, 1, 1, 1};
    const DrawnFrame now = scene.drawn();
    // The 20 x 20 sprite at the centre covers (150, 110)-(170, 130). Growing it by 320 / 8 = 40 on
    // each side gives (110, 70)-(210, 170).
    const TargetDamage d = target_damage(&before, now, std::nullopt);
    // The glow reaches an eighth of the window's larger side (40 px) around what the HUD draws.
    EXPECT_TRUE(about(d.rect, PixelRect{150 - 40, 110 - 40, 170 + 40, 130 + 40}));
    // Entries follow camera order: the window camera's items are unchanged, the minimap draws
    // elsewhere, and the HUD is the one to redraw.
    EXPECT_EQ(d.camera_changed, (std::vector<bool>{false, false, true}));
}

// Rectangles are half-open: x1 and y1 lie just past the last pixel. The union takes the outer
// bounds and the intersection the inner ones, here x from max(0, 5) to min(10, 20).
TEST(Damage, RectanglesUniteAndIntersect) {
    const PixelRect a{0, 0, 10, 10}, b{5, 5, 20, 8}, none{};
    EXPECT_EQ(a.united(b), (PixelRect{0, 0, 20, 10}));
    EXPECT_EQ(a.united(none), a);
    // An empty rectangle must add nothing. Taking plain minima and maxima with its zeros would
    // stretch b to (0, 0, 20, 8).
    EXPECT_EQ(none.united(b), b);
    EXPECT_EQ(a.intersected(b), (PixelRect{5, 5, 10, 8}));
    EXPECT_TRUE(a.intersected(PixelRect{10, 0, 20, 10}).empty());  // touching edges share no pixel
}
