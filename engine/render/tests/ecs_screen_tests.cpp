// DefaultPlugins in a real window: a hierarchy with visibility and world-space text, drawn by the
// engine's own frame loop and checked by pixels.
#include <malloc.h>

#include <fstream>
#include <iterator>

#include "engine/ecs/query.hpp"
#include "engine/render/plugin.hpp"
#include "engine/window/sdl_window.hpp"
#include "engine/render/tests/screen_fixture.hpp"

using namespace engine;
using namespace engine::render;
using engine::render::testing::Rgb;
using engine::render::testing::near;
using engine::render::testing::read_pixel;

namespace {

// The sample coordinates in the first test are worked out for this 320 x 240 window, and pixel()
// below passes the same height. A change of resolution has to be carried through to both.
App windowed_app() {
    App app;
    window::Window w;
    w.title = "render ecs test";
    w.resolution = {320, 240};
    w.resizable = false;
    w.maximize_request = false;
    w.present_mode = window::PresentMode::AutoNoVsync;
    app.add_plugins(DefaultPlugins{w});
    return app;
}

// x and y count from the top-left corner while world y points up, so with the default camera world
// (wx, wy) is sampled at (160 + wx, 120 - wy).
Rgb pixel(int x, int y) { return read_pixel(x, y, 240); }

}  // namespace

// A macro rather than a function, so gtest reports the line of the failing sample. A failing
// sample reads the pixel a second time for its message.
#define EXPECT_PIXEL(x, y, r, g, b) \
    EXPECT_TRUE(near(pixel(x, y), Rgb{r, g, b})) << "at (" << (x) << ", " << (y) << ") got " << pixel(x, y)

TEST(RenderEcsScreen, HierarchyWithVisibilityAndTextInTheWindow) {
    App app = windowed_app();
    World& w = app.world();
    w.insert_resource(ClearColor{LinearRgba::black()});
    // The sprite colour tints the image, so a plain white image shows each square in exactly the
    // colour it is given. The image's own 2 x 2 size does not matter, because square() sets
    // custom_size.
    Handle<Image> white = w.resource_mut<Assets<Image>>().add(Image::solid(2, 2, 255, 255, 255));
    auto square = [&](LinearRgba color, float side) {
        Sprite s{white, color};
        s.custom_size = glm::vec2(side);
        return s;
    };
    w.spawn(Camera{}, Transform{});

    // A turned, scaled parent: its child's offset (20, 0) lands at (0, 40) from the parent.
    Transform t = Transform::from_xyz(-80, 0, 0);
    t.rotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1));
    t.scale = {2, 2, 1};
    Entity parent = w.spawn(square({1, 0, 0, 1}, 10), t);
    // No Visibility is given here, so this child follows its parent. The last step of the test
    // relies on that when it hides the parent.
    Entity child = w.spawn(square({0, 1, 0, 1}, 10), Transform::from_xyz(20, 0, 1));
    w.add_child(parent, child);

    // A hidden parent: its inheriting child is hidden, its visible child shows.
    Entity hidden = w.spawn(square({1, 1, 1, 1}, 20), Transform::from_xyz(80, 0, 0), Visibility::Hidden);
    Entity inherits = w.spawn(square({1, 1, 0, 1}, 20), Transform::from_xyz(0, 50, 0));
    Entity shows = w.spawn(square({0, 0, 1, 1}, 20), Transform::from_xyz(0, -50, 0), Visibility::Visible);
    w.add_child(hidden, inherits);
    w.add_child(hidden, shows);

    std::ifstream in("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf", std::ios::binary);
    // std::get throws std::bad_variant_access if load returned its error alternative, so an
    // unusable font ends the test here and not as missing text later.
    Handle<text::Font> font = w.resource_mut<Assets<text::Font>>().add(
        std::get<text::Font>(text::Font::load({std::istreambuf_iterator<char>(in), {}})));
    w.spawn(Text2d{"IIIIIIII"}, TextFont{font, 40}, TextColor{{1, 1, 1, 1}}, Transform::from_xyz(0, -90, 0));

    // An empty result means the app goes on running. Frames whose pixels are sampled are stepped
    // without the swap, so that the drawn image is still there to read.
    ASSERT_FALSE(window::step_frame(app, /*swap=*/false));
    EXPECT_PIXEL(80, 120, 255, 0, 0);        // parent at (-80, 0), 20 px wide
    EXPECT_PIXEL(80 + 8, 120, 255, 0, 0);
    EXPECT_PIXEL(80, 120 - 40, 0, 255, 0);   // child turned and scaled with it
    // The child is 10 wide and scaled by 2, so it covers world y 30 to 50. This sample lies at y
    // 28, in the gap between the child and the top of the parent at y 10; an unscaled offset or a
    // wrong size would colour it.
    EXPECT_PIXEL(80, 120 - 40 + 12, 0, 0, 0);
    EXPECT_PIXEL(240, 120, 0, 0, 0);         // hidden parent
    EXPECT_PIXEL(240, 120 - 50, 0, 0, 0);    // its inheriting child
    EXPECT_PIXEL(240, 120 + 50, 0, 0, 255);  // its visible child
    int lit = 0;
    // Counts the lit columns along one pixel row through the text, which is centred on x 160. The
    // text is white on black, so the red channel alone tells a stroke from the background.
    for (int x = 100; x < 220; ++x) lit += pixel(x, 120 + 90)[0] > 128;
    EXPECT_GT(lit, 8);  // the strokes of the text below the centre

    // Hiding the red parent hides its inheriting child too, in the next frame.
    w.insert(parent, Visibility::Hidden);
    ASSERT_FALSE(window::step_frame(app, false));
    EXPECT_PIXEL(80, 120, 0, 0, 0);
    EXPECT_PIXEL(80, 120 - 40, 0, 0, 0);

    // Closing the window ends the app with success.
    window::simulate_close_request(w);
    // The request is not acted on at once: the next step_frame handles it and returns the exit
    // value that the earlier frames left empty.
    auto exit = window::step_frame(app);
    ASSERT_TRUE(exit);
    EXPECT_TRUE(exit->is_success());
}

// Covers both directions of the link between the SDL window and the Window component: an outside
// resize must reach the component and the messages, and edits of the component must reach the SDL
// window.
TEST(RenderEcsScreen, WindowModeAndSizeFollowTheWindowComponent) {
    App app = windowed_app();
    World& w = app.world();
    std::vector<std::pair<float, float>> sizes;
    // The system holds a reference to sizes, so the app must not be stepped once that vector is
    // gone.
    app.add_systems(Update, [&sizes](MessageReader<window::WindowResized> resized) {
        for (const auto& r : resized.read()) sizes.emplace_back(r.width, r.height);
    });
    Query<Entity, With<window::PrimaryWindow>> windows(w, {});
    const Entity e = std::get<0>(*windows.single());
    // The raw SDL handle lets the test act on the window behind the engine's back and read its
    // real flags, independent of what the component claims.
    SDL_Window* sdl = w.resource<window::PrimarySdlWindow>().window->get();
    ASSERT_FALSE(window::step_frame(app));

    SDL_SetWindowSize(sdl, 400, 300);  // as a window manager would
    // Steps at most 100 frames and stops at the first recorded size, so a resize that never
    // arrives fails the assertion below instead of hanging.
    for (int i = 0; i < 100 && sizes.empty(); ++i) {  // the X server answers asynchronously
        SDL_PumpEvents();
        ASSERT_FALSE(window::step_frame(app));
    }
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.back(), (std::pair<float, float>{400, 300}));
    EXPECT_EQ(w.get<window::Window>(e)->physical_size(), glm::uvec2(400, 300));

    // The edits only change the component. The following step_frame compares or applies them to
    // the SDL window, which is why the flags are read after a frame and not directly after the
    // edit.
    w.get_mut<window::Window>(e)->mode = window::WindowMode::Fullscreen;
    w.get_mut<window::Window>(e)->resizable = false;
    ASSERT_FALSE(window::step_frame(app));
    EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN);
    EXPECT_FALSE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_RESIZABLE);
    w.get_mut<window::Window>(e)->mode = window::WindowMode::Windowed;
    w.get_mut<window::Window>(e)->resizable = true;
    ASSERT_FALSE(window::step_frame(app));
    EXPECT_FALSE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN);
    EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_RESIZABLE);
}

// Runs some scenes as a warm-up, records GPU object counts and heap use, runs a thousand more and
// compares. Whatever a scene fails to release is multiplied by a thousand and stands out from
// noise.
TEST(RenderEcsScreen, GameLikeSceneSpawnedAndDespawnedThousandTimesLeavesNothing) {
    App app = windowed_app();
    World& w = app.world();
    std::ifstream in("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf", std::ios::binary);
    Handle<text::Font> font = w.resource_mut<Assets<text::Font>>().add(
        std::get<text::Font>(text::Font::load({std::istreambuf_iterator<char>(in), {}})));
    // Builds one scene, draws one frame of it and despawns it. The local handles go when the
    // lambda returns, so nothing outside the world keeps its assets alive. A failed ASSERT inside
    // leaves only this lambda, not the test.
    auto scene = [&](int i) {
        std::vector<Entity> spawned;
        // The width alternates between 64 and 72, so successive scenes need render targets of
        // different sizes and one target cannot simply serve them all.
        Handle<Image> minimap = w.resource_mut<Assets<Image>>().add(Image::target(64 + std::uint32_t(i % 2) * 8, 64));
        Handle<Image> picture = w.resource_mut<Assets<Image>>().add(Image::solid(8, 8, 255, 128, 0));
        Handle<Mesh> mesh = w.resource_mut<Assets<Mesh>>().add(Mesh{Topology::LineStrip, {{0, 0, 0}, {50, 0, 0}, {50, 50, 0}}});
        Handle<ColorMaterial> material = w.resource_mut<Assets<ColorMaterial>>().add(ColorMaterial{{2, 2, 0, 1}});
        Camera map{1};
        // The image is held twice, by this camera as its target and by the sprite that shows it.
        // Both entities have to go before it can be freed.
        map.target = ImageTarget{minimap};
        Camera hud{3};
        hud.hdr = true;
        hud.bloom = Bloom{};
        hud.clear_color = LinearRgba::transparent();
        Sprite shown{minimap};
        shown.custom_size = glm::vec2(64);
        spawned.push_back(w.spawn(Camera{0}, Transform{}, RenderLayers::of({0})));
        spawned.push_back(w.spawn(std::move(map), Transform{}, RenderLayers::of({1})));
        spawned.push_back(w.spawn(std::move(hud), Transform{}, RenderLayers::of({3})));
        spawned.push_back(w.spawn(Sprite{picture}, Transform{}, RenderLayers::of({0, 1})));
        spawned.push_back(w.spawn(std::move(shown), Transform::from_xyz(100, 50, 0), RenderLayers::of({0})));
        spawned.push_back(w.spawn(Mesh2d{mesh}, MeshMaterial2d{material}, Transform{}, RenderLayers::of({3})));
        spawned.push_back(w.spawn(Text2d{i % 2 ? "even" : "odd"}, TextFont{font, 14}, Transform::from_xyz(0, -50, 0)));
        ASSERT_FALSE(window::step_frame(app));
        for (Entity e : spawned) w.despawn(e);
    };
    // Ten scenes cover both target widths and both labels, so storage that is kept on purpose
    // after first use is already part of the baseline.
    for (int i = 0; i < 10; ++i) scene(i);
    ASSERT_FALSE(window::step_frame(app));  // the last scene's assets go
    const auto objects = gpu_object_counts(w);
    ASSERT_TRUE(objects);
    auto heap = [] {
        struct mallinfo2 m = mallinfo2();
        // uordblks counts bytes in use in the malloc arenas and hblkhd those in separately mapped
        // blocks. Large buffers land in the second, so both are needed. The signed type allows the
        // later difference to be negative.
        return std::int64_t(m.uordblks + m.hblkhd);
    };
    const std::int64_t memory = heap();
    for (int i = 0; i < 1000; ++i) scene(i);
    // Assets are released during a frame, so the last scene needs one more before counting, just
    // as the baseline did.
    ASSERT_FALSE(window::step_frame(app));
    EXPECT_EQ(gpu_object_counts(w), objects);
    const std::int64_t grown = heap() - memory;
    // 256 KiB over 1000 scenes allows about 262 bytes for each, so even a small block lost per
    // scene goes over the limit.
    EXPECT_LT(grown, 256 * 1024) << "heap grew by " << grown << " bytes";
    // Fonts are left out of these checks because the local font handle still keeps one alive.
    EXPECT_EQ(w.resource<Assets<Image>>().size(), 0u);
    EXPECT_EQ(w.resource<Assets<Mesh>>().size(), 0u);
    EXPECT_EQ(w.resource<Assets<ColorMaterial>>().size(), 0u);
}
