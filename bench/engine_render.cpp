// A frame of 5,000 sprites, 500 meshes and 200 texts across three cameras (window, minimap image,
// HDR HUD with bloom): draw preparation alone, preparation + GL submission, and the whole frame with
// the driver's work finished (glFinish). The GL cases need a display (run under testing/with-xvfb).
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "engine/app/testing.hpp"
#include "engine/ecs/assets.hpp"
#include "engine/render/plugin.hpp"
#include "engine/render/frame.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/tests/test_assets.hpp"
#include "engine/window/sdl_window.hpp"

using namespace engine;
using namespace engine::render;

namespace {

using Stores = render::testing::TestAssets;

// Positions are scattered but repeatable, and x and y stay inside the 30000 x 16875 view of the
// window camera. For i = 1000, x = 37000 % 30000 - 15000 = -8000 and y = 91000 % 16000 - 8000 =
// 3000. Depth depends on i % 8, the same index that picks the picture, so sprites sharing a
// picture also share a depth and can sit next to each other in depth order.
Transform sprite_transform(int i, int frame) {
    Transform t = Transform::from_xyz(float((i * 37) % 30000 - 15000), float((i * 91) % 16000 - 8000),
                                      -100.0f - float(i % 8));  // one depth per kind of sprite
    // The angle grows by 0.01 rad per frame, so a sprite's corners differ from those of the frame
    // before.
    t.rotation = glm::angleAxis(float(i + frame) * 0.01f, glm::vec3(0, 0, 1));
    t.scale = {4, 4, 1};
    return t;
}
// A grid of 40 columns, 30 units apart; i / 40 must stay an integer division to give the row. Mesh
// 45 is in column 5 of row 1, at x = -450, y = -270. The shapes have a radius of 20, so neighbours
// overlap.
Transform mesh_transform(int i) { return Transform::from_xyz(float(i % 40) * 30 - 600, float(i / 40) * 30 - 300, 0); }
// At z = -99 the texts lie just in front of the nearest sprites, which are at -100.
Transform text_transform(int i) { return Transform::from_xyz(float(i * 150 - 15000), float((i * 53) % 8000), -99); }
// The count wraps at 50, which limits each label to 50 different strings however long the
// benchmark runs.
std::string label(int i, int frame) { return "Label " + std::to_string(i) + " (count " + std::to_string(frame % 50) + ")"; }

// Owns everything a frame refers to. The drawables made by next() point at the font stored here,
// so a Scene must stay in place and outlive any use of its input.
struct Scene {
    Stores stores;
    text::TextEngine texts;
    std::optional<text::Font> font;
    std::vector<Handle<Image>> pictures;
    std::vector<Handle<Mesh>> meshes;
    Handle<Image> minimap;
    Handle<TextureAtlasLayout> grid;
    std::vector<std::string> strings;
    FrameInput input;
    int frame = 0;

    Scene() {
        std::ifstream in("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf", std::ios::binary);
        // std::get throws if loading gave an error instead of a font, so these benchmarks need the
        // font file at this path.
        font = std::move(std::get<text::Font>(text::Font::load({std::istreambuf_iterator<char>(in), {}})));
        for (int i = 0; i < 8; ++i) pictures.push_back(stores.images.add(Image::solid(64, 64, 40 * i, 255 - 30 * i, 128)));
        // 4 x 4 cells of 16 pixels cover a 64 x 64 picture exactly, giving the atlas indices 0 to
        // 15.
        grid = stores.layouts.add(TextureAtlasLayout::from_grid({16, 16}, 4, 4));
        minimap = stores.images.add(Image::target(256, 256));
        for (int i = 0; i < 500; ++i) {
            // Alternating topologies mean that consecutive meshes never share a primitive type.
            // The 24 vertices make 8 separate triangles or one strip, at angles up to 23 * 0.26 =
            // 5.98 rad, just short of a full circle.
            Mesh m{i % 2 ? Topology::LineStrip : Topology::TriangleList};
            for (int v = 0; v < 24; ++v) {
                const float a = float(v) * 0.26f;
                m.positions.push_back({std::cos(a) * 20.0f, std::sin(a) * 20.0f, 0.0f});
                m.colors.push_back({1.0f, 0.5f, float(v) / 24.0f, 1.0f});
            }
            meshes.push_back(stores.meshes.add(std::move(m)));
        }
        for (int i = 0; i < 200; ++i) strings.push_back(label(i, 12));

        input.window_physical_size = {1280, 720};
        CameraView zoom;
        zoom.camera.order = 0;
        // Layers decide what each camera draws: sprites are on 0 and 1 and so appear in both
        // window and minimap, texts are on 0 only, and meshes on 3 only, for the HUD.
        zoom.layers = RenderLayers::of({0});
        // 30000 : 16875 is 16 : 9, the same ratio as the 1280 x 720 window.
        zoom.projection = {ScalingFixed{30000, 16875}, 0, 1500};
        zoom.transform = GlobalTransform{}.mul(Transform::from_xyz(0, 0, 100));
        CameraView map;
        map.camera.order = 1;
        map.camera.target = ImageTarget{minimap};
        map.layers = RenderLayers::of({1});
        map.projection = {ScalingFixed{100000, 100000}, 0, 1500};
        CameraView hud;
        hud.camera.order = 3;
        hud.camera.hdr = true;
        // A transparent background lets the window camera's picture show through where the HUD
        // draws nothing.
        hud.camera.clear_color = LinearRgba::transparent();
        hud.camera.bloom = Bloom{0.6f, 0, 0, 0.25f, 1.0f, 0.2f, 256};
        hud.layers = RenderLayers::of({3});
        input.cameras = {zoom, map, hud};
    }

    // Rebuilds the frame's drawables as the extraction would; a quarter of the texts change.
    const FrameInput& next() {
        ++frame;
        // Only the list is rebuilt; cameras and window size stay as the constructor set them. The
        // returned reference is to this same object, so its drawables hold until the next call.
        input.drawables.clear();
        for (int i = 0; i < 5000; ++i) {
            Sprite s{pictures[std::size_t(i % 8)]};
            // Every fifth sprite shows one atlas cell, which moves on by one each frame: i = 10 in
            // frame 7 uses cell 17 % 16 = 1.
            if (i % 5 == 0) s.texture_atlas = TextureAtlas{grid, std::size_t((i + frame) % 16)};
            input.drawables.push_back({GlobalTransform{}.mul(sprite_transform(i, frame)), RenderLayers::of({0, 1}), SpriteDraw{s}});
        }
        for (int i = 0; i < 500; ++i)
            input.drawables.push_back(
                {GlobalTransform{}.mul(mesh_transform(i)), RenderLayers::of({3}), MeshDraw{meshes[std::size_t(i)], {2, 2, 2, 1}}});
        for (int i = 0; i < 200; ++i) {
            // Updated before the drawable is built from it. The vector never changes size after
            // construction, so its strings stay where they are.
            if (i % 4 == 0) strings[std::size_t(i)] = label(i, frame);
            TextDraw t{&*font, strings[std::size_t(i)], 13.0f, {1, 1, 1, 1}};
            input.drawables.push_back({GlobalTransform{}.mul(text_transform(i)), RenderLayers::of({0}), t});
        }
        return input;
    }
};

void BM_PrepareFrame(benchmark::State& state) {
    Scene scene;
    PreparedFrame prepared;
    for (auto _ : state) {
        // Building the input is kept off the clock; only prepare_frame is measured.
        state.PauseTiming();
        const FrameInput& input = scene.next();
        state.ResumeTiming();
        prepare_frame(input, scene.stores, scene.texts, prepared);
        benchmark::DoNotOptimize(prepared.vertices.data());
    }
    state.counters["batches"] = double(prepared.batches.size());
    state.counters["vertices"] = double(prepared.vertices.size());
}
BENCHMARK(BM_PrepareFrame)->Unit(benchmark::kMillisecond);

// The same frame through the ECS: transform and visibility propagation, extraction and preparation.
void BM_WorldFrame(benchmark::State& state) {
    App app = engine::testing::headless_app();
    window::Window settings;
    settings.resolution = {1280, 720};
    app.add_plugins(HeadlessPlugins{settings});
    World& world = app.world();
    Scene scene;
    auto& images = world.resource_mut<Assets<Image>>();
    std::vector<Handle<Image>> pictures;
    // Handles belong to the store that issued them, so assets are copied into the world's stores
    // and get new handles. Copying in order keeps i % 8 pointing at the same picture.
    for (const auto& p : scene.pictures) pictures.push_back(images.add(*scene.stores.images.get(p)));
    Handle<Image> minimap = images.add(Image::target(256, 256));
    Handle<TextureAtlasLayout> grid = world.resource_mut<Assets<TextureAtlasLayout>>().add(*scene.stores.layouts.get(scene.grid));
    Handle<ColorMaterial> bright = world.resource_mut<Assets<ColorMaterial>>().add(ColorMaterial{{2, 2, 2, 1}});
    // Moves the font out of the scene, so scene.next() must not be called after this; only its
    // meshes and cameras are still read.
    Handle<text::Font> font = world.resource_mut<Assets<text::Font>>().add(std::move(*scene.font));
    for (const CameraView& c : scene.input.cameras) {
        Camera camera = c.camera;
        // The copied camera still names the scene's own minimap, so it is redirected to the image
        // in the world's store.
        if (std::holds_alternative<ImageTarget>(camera.target)) camera.target = ImageTarget{minimap};
        world.spawn(std::move(camera), c.projection, c.layers, Transform{c.transform.translation()});
    }
    std::vector<Entity> texts;
    for (int i = 0; i < 5000; ++i) {
        Sprite s{pictures[std::size_t(i % 8)]};
        if (i % 5 == 0) s.texture_atlas = TextureAtlas{grid, std::size_t(i % 16)};
        world.spawn(std::move(s), sprite_transform(i, 0), RenderLayers::of({0, 1}));
    }
    for (int i = 0; i < 500; ++i)
        world.spawn(Mesh2d{world.resource_mut<Assets<Mesh>>().add(*scene.stores.meshes.get(scene.meshes[std::size_t(i)]))},
                    MeshMaterial2d{bright}, mesh_transform(i), RenderLayers::of({3}));
    for (int i = 0; i < 200; ++i)
        texts.push_back(world.spawn(Text2d{label(i, 0)}, TextFont{font, 13}, text_transform(i), RenderLayers::of({0})));
    int frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++frame;
        // Changes 50 of the 200 texts, off the clock. Sprites and meshes keep their spawn-time
        // transforms here.
        for (int i = 0; i < 200; i += 4) world.get_mut<Text2d>(texts[std::size_t(i)])->text = label(i, frame);
        state.ResumeTiming();
        app.update();
        // Has to follow the update, which brings the world's transforms and visibility up to date
        // for it.
        prepare_render_frame(world);
    }
    state.counters["batches"] = double(world.resource<RenderFrame>().prepared.batches.size());
}
BENCHMARK(BM_WorldFrame)->Unit(benchmark::kMillisecond);

void gl_frame(benchmark::State& state, bool finish) {
    window::Window settings;
    settings.resolution = {1280, 720};
    settings.maximize_request = false;
    settings.resizable = false;
    // Without vsync, present doesn't wait for the display's refresh, which would otherwise hide
    // the real frame time.
    settings.present_mode = window::PresentMode::AutoNoVsync;
    auto opened = window::SdlWindow::open(settings);
    if (auto* error = std::get_if<std::string>(&opened)) {
        state.SkipWithError(error->c_str());
        return;
    }
    // Declared before the renderer so that it is destroyed after it: GL calls need the window's
    // context.
    window::SdlWindow win = std::move(std::get<window::SdlWindow>(opened));
    Scene scene;
    Renderer renderer;
    PreparedFrame prepared;
    for (auto _ : state) {
        state.PauseTiming();
        const FrameInput& input = scene.next();
        state.ResumeTiming();
        prepare_frame(input, scene.stores, scene.texts, prepared);
        // The atlas is fetched after prepare_frame, which works with the same text engine and may
        // add glyphs to it.
        renderer.render(prepared, scene.stores, scene.texts.atlas());
        renderer.present(win.physical_size());
        // Inside the timed part, this waits until the driver has completed the frame; without it
        // only the submission is measured.
        if (finish) glFinish();
        state.PauseTiming();
        if (!finish) glFinish();  // keep the driver's queue from growing into the next timed frame
        state.ResumeTiming();
    }
    state.counters["draw_calls"] = double(renderer.draw_calls());
}

void BM_PrepareAndSubmit(benchmark::State& state) { gl_frame(state, false); }
void BM_FrameWithDriver(benchmark::State& state) { gl_frame(state, true); }
// Wall time, because waiting for the driver uses little CPU time and would otherwise hardly show.
BENCHMARK(BM_PrepareAndSubmit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameWithDriver)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
