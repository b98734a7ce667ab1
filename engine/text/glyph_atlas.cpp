#include "engine/text/glyph_atlas.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <utility>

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

void GlyphAtlas::next_frame() {
    ++frame_;
    // At most once per `unused_frames`: each compaction moves glyphs, so copies re-upload pages.
    if (pages_.size() > page_budget && frame_ - compacted_ >= unused_frames) {
        compacted_ = frame_;
        compact();
    }
}

void GlyphAtlas::compact() {
    std::vector<std::pair<Key, Entry>> kept;
    for (const auto& [key, entry] : glyphs_)
        if (frame_ - entry.last_used < unused_frames) kept.emplace_back(key, entry);
    if (kept.size() == glyphs_.size()) return;  // everything is in use: nothing to give back
    // Tallest first packs shelves tightly; the key orders equal heights, so the layout does not
    // depend on the map's order.
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        if (a.second.glyph.height != b.second.glyph.height) return a.second.glyph.height > b.second.glyph.height;
        return std::tie(a.first.font, a.first.glyph, a.first.size) < std::tie(b.first.font, b.first.glyph, b.first.size);
    });
    const std::vector<AtlasPage> old = std::move(pages_);
    pages_.clear();
    shelf_x_ = shelf_y_ = shelf_height_ = 0;
    glyphs_.clear();
    for (auto& [key, entry] : kept) {
        AtlasGlyph& g = entry.glyph;
        if (g.width > 0) {
            const AtlasGlyph placed = pack(&old[g.page].pixels[std::size_t(g.y) * page_size + g.x], g.width, g.height,
                                           page_size);
            g.page = placed.page;
            g.x = placed.x;
            g.y = placed.y;
        }
        glyphs_.emplace(key, entry);
    }
}

const AtlasGlyph& GlyphAtlas::glyph(const Font& font, std::uint32_t glyph_index, float size_px) {
    const float raster = raster_size_for(size_px);
    Key key{font.id(), glyph_index, std::uint32_t(raster)};
    if (auto it = glyphs_.find(key); it != glyphs_.end()) {
        it->second.last_used = frame_;
        return it->second.glyph;
    }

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
    return glyphs_.emplace(key, Entry{placed, frame_}).first->second.glyph;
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
        ++revision_;
        pages_.push_back({std::vector<std::uint8_t>(std::size_t(page_size) * page_size, 0), revision_, revision_, {}});
        shelf_x_ = shelf_y_ = shelf_height_ = 0;
    }
    AtlasPage& page = pages_.back();
    const int x = shelf_x_ + padding, y = shelf_y_ + padding;
    for (int row = 0; row < h; ++row)
        std::memcpy(&page.pixels[std::size_t(y + row) * page_size + x], bitmap + std::ptrdiff_t(row) * pitch,
                    std::size_t(w));
    page.revision = ++revision_;
    if (page.changes.size() >= max_changes) {  // a copy this far behind is replaced whole
        page.changes.clear();
        page.rewritten = page.revision;
    } else {
        page.changes.push_back({page.revision, std::uint16_t(x), std::uint16_t(y), std::uint16_t(w), std::uint16_t(h)});
    }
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
