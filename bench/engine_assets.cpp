// Asset loading from a folder and from a zip archive, and the memory a streamed music track costs.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include "engine/asset/server.hpp"
#include "engine/audio/device.hpp"
#include "engine/audio/source.hpp"
#include "engine/render/image_loader.hpp"
#include "engine/text/font_loader.hpp"
#include "testing/asset_fixtures.hpp"

namespace fs = std::filesystem;
using namespace engine;

namespace {

// What the json loader produces: the file's bytes copied into a string with no parsing, so these
// files cost little beyond reading and inflating them.
struct Text {
    std::string text;
};

// 100 files as a client's loading pass has them: textures of several sizes, theme-like JSON files,
// fonts and short sounds; the same tree as a folder, as an all-Deflate zip and as a zip that
// stores the already-compressed PNG and MP3 files.
std::string music(int kbps);

// Relative paths are kept in four lists, one per asset type, so the same strings can be handed to
// the folder reader and to either archive reader.
struct Fixture {
    // The process id gives each running process its own tree, so the destructor of one can't
    // delete files another is still reading.
    fs::path dir = fs::temp_directory_path() / ("bench_assets_" + std::to_string(::getpid()));
    std::vector<std::string> images, texts, fonts, sounds;

    Fixture() {
        const fs::path root = dir / "folder";
        for (int i = 0; i < 70; ++i) {
            images.push_back("textures/t" + std::to_string(i) + ".png");
            // Sides cycle through 64, 128 and 256 pixels: i = 4 gives 64 << 1 = 128.
            testing_assets::write_noise_png(root / images.back(), 64 << (i % 3), 64 << (i % 3), i);
        }
        for (int i = 0; i < 20; ++i) {
            texts.push_back("themes/theme" + std::to_string(i) + ".json");
            // A run of 2,000 equal letters deflates to almost nothing, and it need not be valid
            // JSON because the json loader never parses it.
            testing_assets::write_text(root / texts.back(), std::string(2000, 'a' + i % 26));
        }
        for (int i = 0; i < 5; ++i) {
            fonts.push_back("fonts/f" + std::to_string(i) + ".ttf");
            testing_assets::copy_font(root / fonts.back());
        }
        for (int i = 0; i < 5; ++i) {
            sounds.push_back("audio/s" + std::to_string(i) + ".mp3");
            testing_sound::make_tone(root / sounds.back(), 0.5, 300 + 50 * i);
        }
        // Both archives are made from what is on disk at this point, so every asset file has to be
        // written before this step.
        testing_assets::zip_folder(root, dir / "deflate.zip");
        // As an asset pack is best built: already-compressed PNG and MP3 files stored.
        testing_assets::zip_folder(root, dir / "pack.zip",
                                   {{"textures", "Copy"}, {"audio", "Copy"}, {"themes", "Deflate"}, {"fonts", "Deflate"}});
        // Written beside the asset folder rather than inside it, which keeps the long tracks out
        // of the 100-file collection.
        for (int kbps : {64, 128}) testing_sound::make_tone(dir / music(kbps), 180.0, 220, 2, kbps);
    }
    ~Fixture() { fs::remove_all(dir); }
};

std::string music(int kbps) { return "music_" + std::to_string(kbps) + ".mp3"; }

// Built on the first call and shared by the benchmarks after that. Callers fetch it before their
// timed loop, so generating the files is never measured; a run that filters these benchmarks out
// doesn't generate them at all.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// A null zip selects the folder. Reader, stores and server are created anew in each iteration, so
// no asset survives from the previous pass, and opening the archive and destroying everything
// count in the time.
void load_collection(benchmark::State& state, const char* zip) {
    Fixture& f = fixture();
    for (auto _ : state) {
        std::unique_ptr<AssetReader> source;
        if (zip) {
            auto opened = ZipArchive::open(f.dir / zip);
            source = std::make_unique<ZipAssetReader>(std::move(std::get<ZipArchive>(opened)), "assets/");
        } else {
            source = std::make_unique<FileAssetReader>(f.dir / "folder");
        }
        // Declared before the server so that they are destroyed after it: the server is given
        // these stores to fill and must not outlive them.
        Assets<render::Image> images;
        Assets<Text> texts;
        Assets<text::Font> fonts;
        Assets<AudioSource> sounds;
        AssetServer server(std::move(source), static_cast<std::size_t>(state.range(0)));
        server.register_store(images);
        server.register_store(texts);
        server.register_store(fonts);
        server.register_store(sounds);
        server.register_loader<render::Image>({"png"}, render::load_png);
        server.register_loader<text::Font>({"ttf"}, text::load_font);
        server.register_loader<AudioSource>({"mp3"}, load_mp3);
        server.register_loader<Text>({"json"}, [](AssetBytes b, std::string_view) {
            return std::variant<Text, std::string>(Text{std::string(b.begin(), b.end())});
        });
        // Holding the handles to the end of the iteration keeps each asset referenced while the
        // stores are counted.
        std::vector<Handle<render::Image>> hi;
        std::vector<Handle<Text>> ht;
        std::vector<Handle<text::Font>> hf;
        std::vector<Handle<AudioSource>> hs;
        for (auto& p : f.images) hi.push_back(server.load<render::Image>(p));
        for (auto& p : f.texts) ht.push_back(server.load<Text>(p));
        for (auto& p : f.fonts) hf.push_back(server.load<text::Font>(p));
        for (auto& p : f.sounds) hs.push_back(server.load<AudioSource>(p));
        // Has to come before the size check, since load only hands back a handle and the stores
        // are complete once loading has finished.
        server.finish_loading();
        // These counts mirror the loops in the fixture's constructor; change both together.
        if (images.size() != 70 || texts.size() != 20 || fonts.size() != 5 || sounds.size() != 5)
            state.SkipWithError("not every asset loaded");
    }
    state.counters["files"] = 100;
}

void BM_LoadCollectionFromFolder(benchmark::State& state) { load_collection(state, nullptr); }
void BM_LoadCollectionFromZipAllDeflate(benchmark::State& state) { load_collection(state, "deflate.zip"); }
void BM_LoadCollectionFromZipPack(benchmark::State& state) { load_collection(state, "pack.zip"); }
// Wall time is used because the CPU time of the benchmark's own thread would miss work done on
// other threads.
BENCHMARK(BM_LoadCollectionFromFolder)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadCollectionFromZipAllDeflate)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadCollectionFromZipPack)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The sources alone: reading the 100 files' bytes on one thread, without decoding them.
void read_all(benchmark::State& state, const char* zip) {
    Fixture& f = fixture();
    // Opened once, before the loop, so unlike load_collection this leaves the cost of opening an
    // archive out of the result.
    std::unique_ptr<AssetReader> source;
    if (zip) {
        source = std::make_unique<ZipAssetReader>(std::get<ZipArchive>(ZipArchive::open(f.dir / zip)), "assets/");
    } else {
        source = std::make_unique<FileAssetReader>(f.dir / "folder");
    }
    std::vector<std::string> paths;
    for (auto* list : {&f.images, &f.texts, &f.fonts, &f.sounds}) paths.insert(paths.end(), list->begin(), list->end());
    for (auto _ : state) {
        for (auto& p : paths) {
            auto bytes = source->read(p);
            benchmark::DoNotOptimize(bytes);
        }
    }
}
void BM_ReadFilesFromFolder(benchmark::State& state) { read_all(state, nullptr); }
void BM_ReadFilesFromZipAllDeflate(benchmark::State& state) { read_all(state, "deflate.zip"); }
void BM_ReadFilesFromZipPack(benchmark::State& state) { read_all(state, "pack.zip"); }
BENCHMARK(BM_ReadFilesFromFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFilesFromZipAllDeflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFilesFromZipPack)->Unit(benchmark::kMillisecond);

std::size_t heap_in_use() { return mallinfo2().uordblks; }

// Heap held by a 3-minute track while it plays: its encoded bytes, and what playing adds
// (the decoder and its buffers), measured with glibc's allocation counters.
void BM_MusicTrackMemory(benchmark::State& state) {
    Fixture& f = fixture();
    // asset and playing keep the values of the last iteration, while peak is the highest over all
    // iterations.
    std::size_t asset = 0, playing = 0, peak = 0;
    for (auto _ : state) {
        // Taken after fixture() has run, so memory used to generate the files isn't charged to the
        // track. At 64 kbit/s, 180 s of music is about 64000 * 180 / 8 = 1,440,000 encoded bytes.
        const std::size_t before = heap_in_use();
        std::ifstream in(f.dir / music(static_cast<int>(state.range(0))), std::ios::binary);
        auto loaded = load_mp3(AssetBytes{std::istreambuf_iterator<char>(in), {}}, "music.mp3");
        auto& source = std::get<AudioSource>(loaded);
        // The figures only describe streaming if the loader kept the track encoded; samples
        // decoded up front would move the cost into asset_bytes.
        if (!std::holds_alternative<audio::EncodedBytes>(source.data)) state.SkipWithError("music was not streamed");
        const std::size_t loaded_at = heap_in_use();
        audio::Mixer mixer(audio::AudioDevice::kRate);
        auto voice = mixer.play(source.data, false, 1.0f);
        std::vector<float> out(2 * 1024);
        // 20 s of playback, in device-sized buffers.
        for (int i = 0; i < 20 * 44100 / 1024; ++i) {
            // 20 * 44100 / 1024 is 861 in integer arithmetic, so 861 buffers are mixed, just under
            // 20 s. The track lasts 180 s and can't run out meanwhile.
            mixer.mix(out.data(), 1024);
            // Sampled after each buffer to catch growth that is released again before the loop
            // ends. The mixer and out are still alive here, so their memory is part of the
            // difference.
            peak = std::max(peak, heap_in_use() - loaded_at);
        }
        playing = heap_in_use() - loaded_at;
        asset = loaded_at - before;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["asset_bytes"] = static_cast<double>(asset);
    state.counters["playing_bytes"] = static_cast<double>(playing);
    state.counters["playing_peak_bytes"] = static_cast<double>(peak);
    // Uses the peak rather than the final value, as that is what a player must have room for.
    state.counters["total_bytes"] = static_cast<double>(asset + peak);
}
// Argument: the track's bit rate in kbit/s.
BENCHMARK(BM_MusicTrackMemory)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
