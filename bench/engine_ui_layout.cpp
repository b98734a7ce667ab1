// Layout of a screen-sized tree of about 2,000 nodes with text: a full layout (every layout cache dropped,
// shaped text cached) and a relayout after one label's text changed.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/app/testing.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/text/text.hpp"
#include "engine/ui/ui.hpp"
#include "engine/window/window.hpp"
#include "engine/ui/layout.hpp"
#include "engine/ui/text_measure.hpp"

namespace {

using namespace engine::ui;
namespace text = engine::text;

// Turns a load error into an exception carrying its message, so a missing or unreadable font stops
// the run with a reason. The font is moved out of the variant instead of being copied.
text::Font load_font() {
    std::ifstream in("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf", std::ios::binary);
    auto loaded = text::Font::load({std::istreambuf_iterator<char>(in), {}});
    if (auto* e = std::get_if<text::FontError>(&loaded)) throw std::runtime_error(e->message);
    return std::move(std::get<text::Font>(loaded));
}

// The screen's styles: a wrapping root, 10 scrolling panels of 20 rows of 9 labels
// (1 + 10 + 200 + 1800 = 2011 nodes).
Node root_style() {
    Node n;
    n.width = Val::percent(100);
    n.height = Val::percent(100);
    n.flex_wrap = FlexWrap::Wrap;
    return n;
}
// At 20% by 50%, five panels fill a line and the ten of them wrap into two lines that cover the
// screen: 384 x 540 pixels each at 1920 x 1080.
Node panel_style() {
    Node n;
    n.width = Val::percent(20);
    n.height = Val::percent(50);
    n.flex_direction = FlexDirection::Column;
    n.padding = UiRect::all(Val::px(8));
    n.border = UiRect::all(Val::px(1));
    n.overflow = Overflow::scroll_y();
    return n;
}
Node row_style() {
    Node n;
    n.column_gap = Val::px(4);
    n.align_items = AlignItems::Center;
    n.justify_content = JustifyContent::SpaceBetween;
    // Rows keep their natural height; if 20 of them don't fit, the panel scrolls instead of
    // squeezing them.
    n.flex_shrink = 0;
    return n;
}
// Column 3 is a name, the others are small numbers: panel 5, row 7, column 3 gives "Player 107",
// and row 5, column 2 gives "19". The numbers don't depend on the panel, so the same strings recur
// in all ten.
std::string label_text(int panel, int row, int column) {
    return column == 3 ? "Player " + std::to_string(panel * 20 + row) : std::to_string(column * 7 + row);
}

// The screen as a bare layout tree.
struct Screen {
    // Member order matters: font is added to fonts, and source takes the addresses of texts and
    // fonts, so those must be constructed first. Because of these pointers a Screen must not be
    // copied or moved.
    text::TextEngine texts;
    engine::Assets<text::Font> fonts;
    engine::Handle<text::Font> font = fonts.add(load_font());
    TextSource source{&texts, &fonts};
    LayoutTree tree;
    LayoutTree::Id root = 0;
    // Filled in creation order, so the label at panel p, row r, column c has index p * 180 + r * 9
    // + c.
    std::vector<LayoutTree::Id> labels;

    Screen() {
        root = tree.add(root_style());
        std::vector<LayoutTree::Id> panels;
        for (int p = 0; p < 10; ++p) {
            const auto panel_id = tree.add(panel_style());
            panels.push_back(panel_id);
            std::vector<LayoutTree::Id> rows;
            for (int r = 0; r < 20; ++r) {
                const auto row_id = tree.add(row_style());
                rows.push_back(row_id);
                std::vector<LayoutTree::Id> cells;
                for (int c = 0; c < 9; ++c) {
                    const auto cell = tree.add(Node{});
                    // A label has no children and no size of its own in its style; its size comes
                    // from this function, which measures the text when layout asks.
                    tree.set_measure(cell, measure_text(source, font, label_text(p, r, c), 12.0f));
                    cells.push_back(cell);
                    labels.push_back(cell);
                }
                // Children are attached as a complete list once they all exist, so the tree is
                // linked from the leaves up, ending at the root.
                tree.set_children(row_id, cells);
            }
            tree.set_children(panel_id, rows);
        }
        tree.set_children(root, panels);
        // A first layout before any timing, so that the text is already shaped and the caches are
        // filled. It uses 1920, the width the benchmarks start from.
        compute(1920);
    }
    void compute(float width) {
        const LayoutTree::Id roots[] = {root};
        tree.compute(roots, LayoutContext{width, 1080, 1});
    }
};

void BM_FullLayout(benchmark::State& state) {
    Screen screen;
    float width = 1920;
    for (auto _ : state) {
        // Alternates 1921, 1920, 1921 and so on. The constructor laid out at 1920, so even the
        // first iteration sees a different width.
        width = width == 1920 ? 1921 : 1920;  // a new viewport drops every layout result
        screen.compute(width);
        benchmark::DoNotOptimize(screen.tree.layout(screen.labels.back()));
    }
    // Written out by hand; it has to follow the loop bounds in Screen's constructor.
    state.counters["nodes"] = 2011;
    state.counters["computed"] = static_cast<double>(screen.tree.last_work());
}
BENCHMARK(BM_FullLayout)->Unit(benchmark::kMicrosecond);

void BM_FullLayoutFreshTextMeasures(benchmark::State& state) {
    Screen screen;
    float width = 1920;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // New measure functions: every text is measured again through the engine (its shaping is cached).
        for (std::size_t i = 0; i < screen.labels.size(); ++i)
            screen.tree.set_measure(screen.labels[i],
                                    measure_text(screen.source, screen.font, std::to_string(i + round % 2), 12.0f));
        ++round;
        state.ResumeTiming();
        width = width == 1920 ? 1921 : 1920;
        screen.compute(width);
        benchmark::DoNotOptimize(screen.tree.layout(screen.labels.back()));
    }
}
BENCHMARK(BM_FullLayoutFreshTextMeasures)->Unit(benchmark::kMicrosecond);

void BM_RelayoutAfterOneTextChange(benchmark::State& state) {
    Screen screen;
    // Index 966: panel 5, row 7, column 3, which is one of the name labels.
    const LayoutTree::Id leaf = screen.labels[5 * 180 + 7 * 9 + 3];
    // Both measure functions are made before the loop, so the timed part is just swapping one in
    // and laying out again.
    const auto short_text = measure_text(screen.source, screen.font, "Player 7", 12.0f);
    const auto long_text = measure_text(screen.source, screen.font, "Player 7 (away)", 12.0f);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        // The two texts differ in length, so each swap really changes the label's width and the
        // result can't simply be reused.
        screen.tree.set_measure(leaf, flip ? long_text : short_text);
        // The viewport stays at 1920, so layout results that the changed label doesn't affect can
        // stay cached.
        screen.compute(1920);
        benchmark::DoNotOptimize(screen.tree.layout(leaf));
    }
}
BENCHMARK(BM_RelayoutAfterOneTextChange)->Unit(benchmark::kMicrosecond);

// The same screen as entities: the layout system's whole frame (sync with the world, layout, write-back).
struct WorldScreen {
    engine::World world;
    engine::testing::SystemRunner layout{update_ui_layout};
    // Kept so that BM_WorldFullLayout can resize the window between runs.
    engine::Entity window;
    std::vector<engine::Entity> labels;

    WorldScreen() {
        engine::window::Window w;
        w.resolution.physical_width = 1920;
        w.resolution.physical_height = 1080;
        window = world.spawn(w, engine::window::PrimaryWindow{});
        world.init_resource<text::TextEngine>();
        // The text engine and the font store have to be in the world before the layout system
        // first runs.
        auto font = world.init_resource<engine::Assets<text::Font>>().add(load_font());
        const auto root = world.spawn(root_style());
        for (int p = 0; p < 10; ++p) {
            const auto panel_id = world.spawn(panel_style(), ScrollPosition{});
            world.add_child(root, panel_id);
            for (int r = 0; r < 20; ++r) {
                const auto row_id = world.spawn(row_style());
                world.add_child(panel_id, row_id);
                for (int c = 0; c < 9; ++c) {
                    const auto cell = world.spawn(Node{}, Text{label_text(p, r, c)}, TextFont{font, 12.0f});
                    world.add_child(row_id, cell);
                    // The same order as in Screen, so one index names the same label in both
                    // versions.
                    labels.push_back(cell);
                }
            }
        }
        // The first run meets a world where everything is new; doing it here leaves only later,
        // incremental runs to the benchmarks.
        layout.run(world);
    }
};

void BM_WorldRelayoutAfterOneTextChange(benchmark::State& state) {
    WorldScreen screen;
    // The same label as in BM_RelayoutAfterOneTextChange, so the two results show what working
    // through entities adds to the bare tree.
    const engine::Entity leaf = screen.labels[5 * 180 + 7 * 9 + 3];
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        // Starts with the longer text and alternates, so every run finds a text unlike the one
        // before.
        screen.world.get_mut<Text>(leaf)->value = flip ? "Player 7 (away)" : "Player 7";
        screen.layout.run(screen.world);
        benchmark::DoNotOptimize(screen.world.get<ComputedNode>(leaf));
    }
}
BENCHMARK(BM_WorldRelayoutAfterOneTextChange)->Unit(benchmark::kMicrosecond);

void BM_WorldFullLayout(benchmark::State& state) {
    WorldScreen screen;
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;  // a resized window drops every layout result
        // The first iteration sets 1921, which differs from the 1920 used at construction, so no
        // iteration repeats the size before it.
        screen.world.get_mut<engine::window::Window>(screen.window)->resolution.physical_width = flip ? 1921 : 1920;
        screen.layout.run(screen.world);
        benchmark::DoNotOptimize(screen.world.get<ComputedNode>(screen.labels.back()));
    }
}
BENCHMARK(BM_WorldFullLayout)->Unit(benchmark::kMicrosecond);

}  // namespace
