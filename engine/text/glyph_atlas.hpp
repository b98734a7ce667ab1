// Rasterised glyphs packed into 8-bit coverage pages, CPU side; the renderer uploads changed pages.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace engine::text {

class Font;

// Where a rasterised glyph sits in the atlas and how to place it.
struct AtlasGlyph {
    std::uint32_t page = 0;
    std::uint16_t x = 0, y = 0, width = 0, height = 0;  // texels in the page (0 size: blank glyph)
    float left = 0;        // bitmap's left edge from the pen, raster pixels
    float top = 0;         // bitmap's top edge above the baseline, raster pixels
    float raster_size = 0; // pixel size it was rasterised at; scale by size / raster_size to draw
};

// One coverage page (R8); `revision` grows whenever its pixels change. A copy made at revision r
// is brought up to date by the rectangles of `changes` newer than r, unless r is older than
// `rewritten` (the page was replaced whole since): then by all of `pixels`.
struct AtlasPage {
    std::vector<std::uint8_t> pixels;
    std::uint64_t revision = 0;
    std::uint64_t rewritten = 0;
    struct Change {
        std::uint64_t revision;
        std::uint16_t x, y, width, height;
    };
    std::vector<Change> changes;  // oldest first, since `rewritten`
};

// Glyphs of any font and size, rasterised once (small sizes at whole pixels, larger ones on a
// ladder of about 6 % steps, capped), so that the sizes a glyph is kept at stay few. Glyphs not
// drawn for a while are dropped once the atlas outgrows its page budget (a world text under a
// changing zoom leaves rasters behind), so the atlas stays bounded.
class GlyphAtlas {
public:
    static constexpr int page_size = 1024;
    // Pages kept before unused glyphs are dropped, and how long a glyph counts as in use after it
    // was last drawn (frames: two seconds at 60 frames a second).
    static constexpr std::size_t page_budget = 2;
    static constexpr std::uint64_t unused_frames = 120;
    // Rectangles a page remembers before a copy of it is simply replaced whole.
    static constexpr std::size_t max_changes = 64;
    static constexpr float max_raster_size = 160.0f;
    // Sizes up to this are rasterised at whole pixels; larger ones on a ladder of sizes.
    static constexpr float whole_pixel_sizes = 32.0f;
    static constexpr float rungs_per_octave = 12.0f;

    // The glyph drawn at size_px (any size: larger ones reuse the capped raster scaled up).
    const AtlasGlyph& glyph(const Font& font, std::uint32_t glyph_index, float size_px);

    const std::vector<AtlasPage>& pages() const { return pages_; }
    std::size_t glyph_count() const { return glyphs_.size(); }
    // Drops every glyph and page (e.g. when fonts are unloaded); revisions keep growing.
    void clear();
    // Starts a frame (before any glyph of it is looked up; glyphs keep their places within a
    // frame): over the page budget, the glyphs unused for `unused_frames` frames are dropped and
    // the others packed again into as few pages as they need (at most once per `unused_frames`).
    void next_frame();

    static float raster_size_for(float size_px);

private:
    struct Key {
        std::uint64_t font;
        std::uint32_t glyph;
        std::uint32_t size;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return std::hash<std::uint64_t>()(k.font * 0x9E3779B97F4A7C15ull ^ (std::uint64_t(k.glyph) << 20) ^ k.size);
        }
    };
    struct Entry {
        AtlasGlyph glyph;
        std::uint64_t last_used = 0;  // frame
    };
    AtlasGlyph pack(const std::uint8_t* bitmap, int width, int height, int pitch);
    void compact();

    std::unordered_map<Key, Entry, KeyHash> glyphs_;
    std::vector<AtlasPage> pages_;
    std::uint64_t revision_ = 0;
    std::uint64_t frame_ = 0;
    std::uint64_t compacted_ = 0;  // frame of the last compaction
    // Shelf packer state of the last page.
    int shelf_x_ = 0, shelf_y_ = 0, shelf_height_ = 0;
};

}  // namespace engine::text
