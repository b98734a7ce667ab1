// The FreeType and HarfBuzz objects behind a Font (private to the text module).
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/text/text.hpp"

namespace engine::text {

struct Font::Impl {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;  // FreeType and HarfBuzz read it in place
    FT_Library library = nullptr;     // one per font, so fonts can be loaded on any thread
    FT_Face face = nullptr;
    hb_blob_t* blob = nullptr;
    hb_face_t* hb_face = nullptr;
    hb_font_t* hb_font = nullptr;     // at the design size (scale = units per em)
    std::uint32_t raster_size = 0;    // pixel size FreeType is currently set to

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() {
        if (hb_font) hb_font_destroy(hb_font);
        if (hb_face) hb_face_destroy(hb_face);
        if (blob) hb_blob_destroy(blob);
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

}  // namespace engine::text
