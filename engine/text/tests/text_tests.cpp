#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>

#include <fstream>
#include <iterator>

#include "engine/text/text.hpp"

using namespace engine::text;

namespace {

std::vector<std::uint8_t> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

Font roboto() {
    auto loaded = Font::load(read_file("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf"));
    if (auto* e = std::get_if<FontError>(&loaded)) ADD_FAILURE() << e->message;
    return std::move(std::get<Font>(loaded));
}

}  // namespace

TEST(Font, LoadsTrueTypeAndRejectsOtherBytes) {
    Font font = roboto();
    EXPECT_EQ(font.family_name(), "Roboto");
    EXPECT_GT(font.ascent(), 0);
    EXPECT_LT(font.descent(), 0);

    // An OpenType font with CFF outlines (the display font's package) shapes and rasterises too.
    auto display = Font::load(read_file("/usr/share/fonts/opentype/ferrite-core/FerriteCoreDX-Regular.otf"));
    ASSERT_TRUE(std::holds_alternative<Font>(display));
    TextEngine texts;
    TextLayout l = texts.layout(std::get<Font>(display), "Display", 24);
    EXPECT_GT(l.size.x, 30);
    EXPECT_GT(texts.atlas().glyph(std::get<Font>(display), l.glyphs[0].glyph, 24).width, 5);

    for (std::vector<std::uint8_t> bad : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{'n', 'o', 'p', 'e'}}) {
        auto loaded = Font::load(bad);
        ASSERT_TRUE(std::holds_alternative<FontError>(loaded));
        EXPECT_FALSE(std::get<FontError>(loaded).message.empty());
    }
}

TEST(TextEngine, MeasuresLinearlyInSizeAndKerns) {
    Font font = roboto();
    TextEngine texts;
    glm::vec2 small = texts.measure(font, "Hello world", 16);
    glm::vec2 large = texts.measure(font, "Hello world", 32);
    EXPECT_GT(small.x, 40);
    EXPECT_LT(small.x, 120);
    EXPECT_NEAR(large.x, 2 * small.x, 1e-3);
    EXPECT_NEAR(large.y, 2 * small.y, 1e-3);
    EXPECT_NEAR(small.y, 16 * (font.ascent() - font.descent() + font.line_gap()) / font.units_per_em(), 1e-3);
    // Shaping applies the font's kerning: "AV" is narrower than "A" and "V" apart.
    EXPECT_LT(texts.measure(font, "AV", 40).x, texts.measure(font, "A", 40).x + texts.measure(font, "V", 40).x - 1);
}

TEST(TextEngine, WrapsAtWordBoundaries) {
    Font font = roboto();
    TextEngine texts;
    const float word = texts.measure(font, "alpha", 20).x;
    const float two = texts.measure(font, "alpha beta", 20).x;
    const float line = texts.layout(font, "x", 20).line_height;

    struct Case {
        std::string text;
        std::optional<float> width;
        std::size_t lines;
    } cases[] = {
        {"alpha beta gamma", std::nullopt, 1},
        {"alpha beta gamma", two, 2},           // exactly the width of two words
        {"alpha beta gamma", two - 1, 3},
        {"alpha beta gamma", 1.0f, 3},          // words never split; each overflows alone
        {"alpha\nbeta", std::nullopt, 2},       // line feeds always break
        {"alpha\r\n\nbeta", 1000.0f, 3},
        {"", std::nullopt, 1},                  // an empty text is one empty line
        {"alpha   ", word, 1},                  // trailing spaces do not wrap
    };
    for (const auto& c : cases) {
        TextLayout l = texts.layout(font, c.text, 20, c.width);
        EXPECT_EQ(l.lines.size(), c.lines) << '"' << c.text << '"';
        EXPECT_NEAR(l.size.y, float(c.lines) * line, 1e-3) << c.text;
        if (c.width && c.lines > 1 && *c.width > word) {
            EXPECT_LE(l.size.x, *c.width + 1e-3) << c.text;
        }
    }
    // Spaces ending a text count towards its width (a text followed by another in a row keeps its
    // gap), unless they do not fit; spaces where a line wraps never count.
    const float space = texts.measure(font, "alpha ", 20).x - word;
    EXPECT_GT(space, 2.0f);
    EXPECT_NEAR(texts.measure(font, "alpha   ", 20).x, word + 3 * space, 1e-3);
    EXPECT_NEAR(texts.measure(font, "alpha   ", 20, word).x, word, 1e-3);
    EXPECT_NEAR(texts.measure(font, "alpha \nbeta", 20).x, std::max(word + space, texts.measure(font, "beta", 20).x), 1e-3);
    TextLayout wrapped = texts.layout(font, "alpha beta", 20, word + 1);
    ASSERT_EQ(wrapped.lines.size(), 2u);
    EXPECT_NEAR(wrapped.lines[0].width, word, 1e-3);
    EXPECT_EQ(wrapped.glyphs[wrapped.lines[1].first_glyph].byte_offset, 6u);  // "beta" starts the second line
    EXPECT_NEAR(wrapped.glyphs[wrapped.lines[1].first_glyph].position.x, 0, 2);
    EXPECT_NEAR(wrapped.lines[1].baseline - wrapped.lines[0].baseline, line, 1e-3);
}

TEST(TextEngine, JustifiesLinesInTheBox) {
    Font font = roboto();
    TextEngine texts;
    const float wide = texts.measure(font, "wide line here", 20).x;
    const float narrow = texts.measure(font, "ab", 20).x;
    for (auto [justify, expected] : {std::pair{Justify::Left, 0.0f}, {Justify::Center, (wide - narrow) / 2},
                                     {Justify::Right, wide - narrow}}) {
        TextLayout l = texts.layout(font, "wide line here\nab", 20, std::nullopt, justify);
        ASSERT_EQ(l.lines.size(), 2u);
        EXPECT_NEAR(l.glyphs[l.lines[1].first_glyph].position.x, expected, 1.5) << int(justify);
    }
    TextLayout boxed = texts.layout(font, "ab", 20, 200.0f, Justify::Center);
    EXPECT_NEAR(boxed.glyphs[0].position.x, (200 - narrow) / 2, 1.5);
}

TEST(TextEngine, CachesShapedRunsPerFontAndText) {
    Font font = roboto();
    Font other = roboto();
    TextEngine texts(2);
    texts.measure(font, "one", 10);
    texts.measure(font, "one", 30);              // any size reuses the shaping
    texts.layout(font, "one", 12, 5.0f, Justify::Right);
    EXPECT_EQ(texts.shaped_runs(), 1u);
    texts.measure(other, "one", 10);              // another font is another entry
    EXPECT_EQ(texts.shaped_runs(), 2u);
    for (int i = 0; i < 100; ++i) texts.measure(font, "text " + std::to_string(i), 10);
    EXPECT_LE(texts.cached_runs(), 4u);           // bounded: two generations of the capacity
    texts.measure(font, "text 99", 10);
    EXPECT_EQ(texts.shaped_runs(), 102u);
}

TEST(GlyphAtlas, RasterisesEachGlyphOnceAndPacksWithoutOverlap) {
    Font font = roboto();
    TextEngine texts;
    TextLayout l = texts.layout(font, "Ag", 24);
    ASSERT_EQ(l.glyphs.size(), 2u);
    const AtlasGlyph a = texts.atlas().glyph(font, l.glyphs[0].glyph, 24);
    const AtlasGlyph g = texts.atlas().glyph(font, l.glyphs[1].glyph, 24.2f);  // same raster size
    ASSERT_EQ(texts.atlas().pages().size(), 1u);
    const auto revision = texts.atlas().pages()[0].revision;
    EXPECT_EQ(texts.atlas().glyph(font, l.glyphs[0].glyph, 24).x, a.x);
    EXPECT_EQ(texts.atlas().pages()[0].revision, revision);
    EXPECT_GT(a.width, 8);
    EXPECT_NEAR(a.top, 17, 2);   // cap height of Roboto at 24 px
    EXPECT_LT(g.top - float(g.height), -3);  // descender below the baseline
    EXPECT_TRUE(a.x + a.width <= g.x || g.x + g.width <= a.x || a.y + a.height <= g.y || g.y + g.height <= a.y);
    int covered = 0;
    const auto& px = texts.atlas().pages()[0].pixels;
    for (int y = a.y; y < a.y + a.height; ++y)
        for (int x = a.x; x < a.x + a.width; ++x) covered += px[std::size_t(y) * GlyphAtlas::page_size + x] > 128;
    EXPECT_GT(covered, 30);
    // A space has no bitmap; sizes are capped.
    TextLayout space = texts.layout(font, " ", 24);
    EXPECT_EQ(texts.atlas().glyph(font, space.glyphs[0].glyph, 24).width, 0);
    EXPECT_EQ(texts.atlas().glyph(font, l.glyphs[0].glyph, 1000).raster_size, GlyphAtlas::max_raster_size);
}

TEST(GlyphAtlas, RasterSizesStayCloseToTheDrawnSizeAndFew) {
    struct Case {
        float size, raster;
    };
    for (const Case c : {Case{0.5f, 1}, Case{12.4f, 12}, Case{12.6f, 13}, Case{32, 32}, Case{64, 64}, Case{128, 128}, Case{5000, GlyphAtlas::max_raster_size}})
        EXPECT_EQ(GlyphAtlas::raster_size_for(c.size), c.raster) << c.size;
    // A text whose size sweeps through every value (a zoom, a window being resized) is kept at a
    // bounded set of rasters, each close enough to stay sharp.
    std::set<float> rasters;
    for (float size = 1; size < 2000; size *= 1.001f) {
        const float raster = GlyphAtlas::raster_size_for(size);
        rasters.insert(raster);
        if (size > 1 && size <= GlyphAtlas::whole_pixel_sizes) {
            EXPECT_NEAR(raster, size, 0.5f) << size;
        }
        if (size > GlyphAtlas::whole_pixel_sizes && size <= GlyphAtlas::max_raster_size) {
            EXPECT_NEAR(raster / size, 1.0f, 0.05f) << size;
        }
    }
    EXPECT_LE(rasters.size(), 64u);
}

TEST(GlyphAtlas, OpensNewPagesWhenFull) {
    Font font = roboto();
    TextEngine texts;
    TextLayout l = texts.layout(font, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 100);
    for (int size = 100; size < 160; size += 4)
        for (const auto& g : l.glyphs) texts.atlas().glyph(font, g.glyph, float(size));
    EXPECT_GT(texts.atlas().pages().size(), 1u);
    texts.atlas().clear();
    EXPECT_TRUE(texts.atlas().pages().empty());
}

// The pixels of a glyph's rectangle in its page.
static std::vector<std::uint8_t> bitmap_of(const GlyphAtlas& atlas, const AtlasGlyph& g) {
    std::vector<std::uint8_t> out;
    for (int y = g.y; y < g.y + g.height; ++y)
        for (int x = g.x; x < g.x + g.width; ++x) out.push_back(atlas.pages()[g.page].pixels[std::size_t(y) * GlyphAtlas::page_size + x]);
    return out;
}

TEST(GlyphAtlas, GlyphsUnusedForAWhileAreDroppedAndTheAtlasStaysBounded) {
    Font font = roboto();
    TextEngine texts;
    GlyphAtlas& atlas = texts.atlas();
    const TextLayout label = texts.layout(font, "Ag", 20);
    const TextLayout letters = texts.layout(font, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 100);
    atlas.next_frame();
    const std::vector<std::uint8_t> kept = bitmap_of(atlas, atlas.glyph(font, label.glyphs[0].glyph, 20));
    // A world text under a zoom that sweeps through its sizes, again and again, beside a label
    // drawn every frame.
    // Texts that change as they go (names, counts) bring ever new glyphs too.
    std::size_t most_pages = 0, drops = 0, count = 0;
    for (int frame = 0; frame < 3000; ++frame) {
        atlas.next_frame();
        if (atlas.glyph_count() < count) ++drops;
        const AtlasGlyph& a = atlas.glyph(font, label.glyphs[0].glyph, 20);
        ASSERT_EQ(bitmap_of(atlas, a), kept) << "frame " << frame << ": a glyph in use keeps its pixels";
        const float size = 34.0f * std::pow(1.06f, float(frame % 600) / 25.0f);
        for (const auto& g : letters.glyphs) atlas.glyph(font, g.glyph, size);
        for (std::uint32_t k = 0; k < 4; ++k) atlas.glyph(font, 1 + (std::uint32_t(frame) * 4 + k) % 1000, 60);
        most_pages = std::max(most_pages, atlas.pages().size());
        count = atlas.glyph_count();
    }
    EXPECT_GT(drops, 0u);
    EXPECT_LE(most_pages, GlyphAtlas::page_budget + 2);
    // Once the sweep stops, the glyphs it left behind go with the next compaction (or the atlas
    // is back within its budget and keeps them).
    const std::size_t before = atlas.glyph_count();
    for (std::uint64_t i = 0; i < 2 * GlyphAtlas::unused_frames; ++i) {
        atlas.next_frame();
        atlas.glyph(font, label.glyphs[0].glyph, 20);
    }
    EXPECT_TRUE(atlas.glyph_count() < before || atlas.pages().size() <= GlyphAtlas::page_budget);
    EXPECT_EQ(bitmap_of(atlas, atlas.glyph(font, label.glyphs[0].glyph, 20)), kept);
}

TEST(GlyphAtlas, ANewGlyphRecordsOnlyItsOwnRectangle) {
    Font font = roboto();
    TextEngine texts;
    GlyphAtlas& atlas = texts.atlas();
    const TextLayout l = texts.layout(font, "AB", 30);
    atlas.glyph(font, l.glyphs[0].glyph, 30);
    ASSERT_EQ(atlas.pages().size(), 1u);
    const std::uint64_t copy = atlas.pages()[0].revision;  // a copy made now
    const AtlasGlyph b = atlas.glyph(font, l.glyphs[1].glyph, 30);
    const AtlasPage& page = atlas.pages()[0];
    std::vector<AtlasPage::Change> newer;
    for (const auto& c : page.changes)
        if (c.revision > copy) newer.push_back(c);
    ASSERT_GE(copy, page.rewritten) << "the copy needs no whole upload";
    ASSERT_EQ(newer.size(), 1u);
    EXPECT_EQ(newer[0].revision, page.revision);
    EXPECT_EQ(std::tie(newer[0].x, newer[0].y, newer[0].width, newer[0].height), std::tie(b.x, b.y, b.width, b.height));
    // Past the changes a page remembers, an old copy is replaced whole.
    for (std::uint32_t glyph = 1; atlas.pages()[0].rewritten <= copy && glyph < 400; ++glyph) atlas.glyph(font, glyph, 30);
    EXPECT_GT(atlas.pages()[0].rewritten, copy);
    EXPECT_LE(atlas.pages()[0].changes.size(), GlyphAtlas::max_changes);
}
