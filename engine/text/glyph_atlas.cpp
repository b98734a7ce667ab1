#include "engine/text/glyph_atlas.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/text/font_impl.hpp"

namespace engine::text {

float GlyphAtlas::raster_size_for(float size_px) {
    if (!(size_px > 1.0f)) return 1.0f;
    if (size_px <= whole_pixel_sizes) return std::round(size_px);
    // Larger sizes share the rungs of a ladder (twelve per octave): a text drawn at ever-changing
    // sizes (a world text under a zoom, a resized window) reuses a few rasters, each at most about
    // 4 % away from the size drawn, instead of one per whole pixel.
    const float rung = std::round(std::log2(size_px / whole_pixel_sizes) * rungs_per_octave);
    return std::min(std::round(whole_pixel_sizes * std::exp2(rung / rungs_per_octave)), max_raster_size);
}

void GlyphAtlas::clear() {
    glyphs_.clear();
    pages_.clear();
    shelf_x_ = shelf_y_ = shelf_height_ = 0;
}

const AtlasGlyph& GlyphAtlas::glyph(const Font& font, std::uint32_t glyph_index, float size_px) {
    const float raster = raster_size_for(size_px);
    Key key{font.id(), glyph_index, std::uint32_t(raster)};
    if (auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;

    Font::Impl& f = font.impl();
    AtlasGlyph placed;
    if (f.raster_size != key.size) {
        FT_Set_Pixel_Sizes(f.face, 0, key.size);
        f.raster_size = key.size;
    }
    if (FT_Load_Glyph(f.face, glyph_index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
        FT_Render_Glyph(f.face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
        const FT_Bitmap& bm = f.face->glyph->bitmap;
        placed = pack(bm.buffer, int(bm.width), int(bm.rows), bm.pitch);
        placed.left = float(f.face->glyph->bitmap_left);
        placed.top = float(f.face->glyph->bitmap_top);
    }
    placed.raster_size = raster;
    return glyphs_.emplace(key, placed).first->second;
}

AtlasGlyph GlyphAtlas::pack(const std::uint8_t* bitmap, int width, int height, int pitch) {
    AtlasGlyph out;
    if (width <= 0 || height <= 0 || !bitmap) return out;
    constexpr int padding = 1;  // keeps bilinear sampling from bleeding between glyphs
    const int w = std::min(width, page_size - 2 * padding), h = std::min(height, page_size - 2 * padding);
    if (pages_.empty() || shelf_x_ + w + 2 * padding > page_size) {
        // Next shelf (or a new page when this one is full).
        if (!pages_.empty()) {
            shelf_y_ += shelf_height_;
            shelf_x_ = 0;
            shelf_height_ = 0;
        }
    }
    if (pages_.empty() || shelf_y_ + h + 2 * padding > page_size) {
        pages_.push_back({std::vector<std::uint8_t>(std::size_t(page_size) * page_size, 0), ++revision_});
        shelf_x_ = shelf_y_ = shelf_height_ = 0;
    }
    AtlasPage& page = pages_.back();
    const int x = shelf_x_ + padding, y = shelf_y_ + padding;
    for (int row = 0; row < h; ++row)
        std::memcpy(&page.pixels[std::size_t(y + row) * page_size + x], bitmap + std::ptrdiff_t(row) * pitch,
                    std::size_t(w));
    page.revision = ++revision_;
    shelf_x_ += w + 2 * padding;
    shelf_height_ = std::max(shelf_height_, h + 2 * padding);
    out.page = std::uint32_t(pages_.size() - 1);
    out.x = std::uint16_t(x);
    out.y = std::uint16_t(y);
    out.width = std::uint16_t(w);
    out.height = std::uint16_t(h);
    return out;
}

}  // namespace engine::text
