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

// One coverage page (R8); `revision` grows whenever its pixels change.
struct AtlasPage {
    std::vector<std::uint8_t> pixels;
    std::uint64_t revision = 0;
};

// Glyphs of any font and size, rasterised once (small sizes at whole pixels, larger ones on a
// ladder of about 6 % steps, capped), so that the sizes a glyph is kept at stay few.
class GlyphAtlas {
public:
    static constexpr int page_size = 1024;
    static constexpr float max_raster_size = 160.0f;
    // Sizes up to this are rasterised at whole pixels; larger ones on a ladder of sizes.
    static constexpr float whole_pixel_sizes = 32.0f;
    static constexpr float rungs_per_octave = 12.0f;

    // The glyph drawn at size_px (any size: larger ones reuse the capped raster scaled up).
    const AtlasGlyph& glyph(const Font& font, std::uint32_t glyph_index, float size_px);

    const std::vector<AtlasPage>& pages() const { return pages_; }
    // Drops every glyph and page (e.g. when fonts are unloaded); revisions keep growing.
    void clear();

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
    AtlasGlyph pack(const std::uint8_t* bitmap, int width, int height, int pitch);

    std::unordered_map<Key, AtlasGlyph, KeyHash> glyphs_;
    std::vector<AtlasPage> pages_;
    std::uint64_t revision_ = 0;
    // Shelf packer state of the last page.
    int shelf_x_ = 0, shelf_y_ = 0, shelf_height_ = 0;
};

}  // namespace engine::text
