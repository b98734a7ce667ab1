// The match scene of the game screen (40 planets, 64 ships with their children and labels, 200
// torpedoes, 50 phasers, 20 beams, an explosion) through the client's presentation plugins.
//
// BM_MatchSceneCpu: one frame of the world's systems (presentation, propagation) and the draw
// preparation, without a GPU; the counter `vs_empty` is its ratio to the same frame of an empty
// game screen (cameras and background only), measured in the same run.
// BM_MatchSceneGpu: the whole frame at 1280 x 720 on the GL driver (glFinish included), with the
// UI camera drawing the minimap and the labels; counters: `median_ms` (aim: under 16.7 ms on a
// quiet machine), `plain_median_ms` for the same scene with multisampling and the HUD's HDR pass
// switched off, timed alternately in the same run, and `vs_plain`, the ratio of the two medians;
// `draw_calls` of the full frame. Needs a display: run under testing/with-xvfb (Mesa's llvmpipe).
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "../client/tests/world_scene.hpp"
#include "client/ecs/camera.hpp"
#include "engine/render/renderer.hpp"
#include "engine/window/sdl_window.hpp"

namespace {

using namespace client::testing;
using Clock = std::chrono::steady_clock;

struct Match {
    engine::App app;
    MatchScene scene;
    std::uint32_t next_id = 9000;
    int frame = 0;

    explicit Match(bool populated, WorldOptions options = {}, bool ui_camera = false) : app(world_app(options)) {
        if (ui_camera) app.add_systems(engine::Startup, client::ecs::camera::spawn_ui_camera);
        app.update();
        if (populated) scene = spawn_match_scene(app.world());
        app.update();
        app.update();
    }

    // What the handlers and the shared movement change between two frames: positions, and a new
    // explosion when the last one is over.
    void step() {
        auto& w = app.world();
        ++frame;
        for (std::size_t i = 0; i < scene.ships.size(); ++i)
            if (auto* p = w.get_mut<Position>(scene.ships[i])) p->x += float(i % 3) - 1.0F;
        for (engine::Entity t : scene.torpedoes)
            if (auto* p = w.get_mut<Position>(t)) p->y += 3.0F;
        if (!scene.ships.empty() && !w.alive(scene.exploding)) {
            engine::Entity user = spawn_user(w, next_id);
            scene.exploding = spawn_ship(w, {.id = next_id++, .position = {2000, 1000}, .user = user});
        }
        if (!scene.ships.empty() && w.has<render::Sprite>(scene.exploding) &&
            !w.has<client::components::Destroyed>(scene.exploding))
            w.insert(scene.exploding, client::components::Destroyed{});
    }

    void frame_cpu() {
        app.update();
        render::prepare_render_frame(app.world());
    }
};

double time_cpu_frame(Match& m) {
    m.step();
    const auto start = Clock::now();
    m.frame_cpu();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_MatchSceneCpu(benchmark::State& state) {
    const WorldOptions options{.fonts_dir = VORNA_SOURCE_DIR "/assets/fonts"};
    Match full(true, options), empty(false, options);
    double full_secs = 0, empty_secs = 0;
    for (auto _ : state) {
        const double f = time_cpu_frame(full);
        empty_secs += time_cpu_frame(empty);
        full_secs += f;
        state.SetIterationTime(f);
    }
    const auto& prepared = full.app.world().resource<render::RenderFrame>().prepared;
    state.counters["vs_empty"] = full_secs / std::max(empty_secs, 1e-12);
    state.counters["batches"] = double(prepared.batches.size());
    state.counters["items"] = double(full.app.world().resource<render::RenderFrame>().input.drawables.size());
}
BENCHMARK(BM_MatchSceneCpu)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

// Switches multisampling off on every camera and the HUD's HDR pass (the baseline's frame).
void make_plain(render::PreparedFrame& frame) {
    for (auto& c : frame.cameras) {
        c.msaa_samples = 1;
        c.hdr = false;
        c.bloom.reset();
    }
}

void BM_MatchSceneGpu(benchmark::State& state) {
    engine::window::Window settings;
    settings.resolution = {1280, 720};
    settings.maximize_request = false;
    settings.resizable = false;
    settings.present_mode = engine::window::PresentMode::AutoNoVsync;
    auto opened = engine::window::SdlWindow::open(settings);
    if (auto* error = std::get_if<std::string>(&opened)) {
        state.SkipWithError(error->c_str());
        return;
    }
    auto window = std::move(std::get<engine::window::SdlWindow>(opened));
    Match m(true, {.pixels = true, .fonts_dir = VORNA_SOURCE_DIR "/assets/fonts"}, true);
    render::Renderer full_renderer, plain_renderer;
    auto gpu_frame = [&](render::Renderer& renderer, bool plain) {
        m.step();
        const auto start = Clock::now();
        m.frame_cpu();
        auto& frame = m.app.world().resource_mut<render::RenderFrame>();
        if (plain) make_plain(frame.prepared);
        renderer.render(frame.prepared, render::WorldAssetSource(m.app.world()),
                        m.app.world().resource<engine::text::TextEngine>().atlas());
        renderer.present(window.physical_size());
        glFinish();
        const double secs = std::chrono::duration<double>(Clock::now() - start).count();
        window.swap();
        return secs;
    };
    for (int i = 0; i < 3; ++i) gpu_frame(full_renderer, false), gpu_frame(plain_renderer, true);  // warm up
    std::vector<double> full, plain;
    for (auto _ : state) {
        const double f = gpu_frame(full_renderer, false);
        plain.push_back(gpu_frame(plain_renderer, true));
        full.push_back(f);
        state.SetIterationTime(f);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    const double full_ms = median(full) * 1000.0, plain_ms = median(plain) * 1000.0;
    state.counters["median_ms"] = full_ms;
    state.counters["plain_median_ms"] = plain_ms;
    state.counters["vs_plain"] = full_ms / std::max(plain_ms, 1e-9);
    state.counters["draw_calls"] = double(full_renderer.draw_calls());
}
BENCHMARK(BM_MatchSceneGpu)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);

}  // namespace
