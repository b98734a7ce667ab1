/*
 * Loads fonts through FreeType and HarfBuzz, shapes text into runs held in font units, and turns
 * those runs into positioned lines at a pixel size. A measure call goes through layout, which asks
 * shape for the cached run, scales its advances, breaks lines and then places glyphs. The cache
 * key is the font's id plus the text, so size, width and justification never cause reshaping.
 * Lookups move or evict cache entries, so even measuring changes the engine's state.
 */
#include "engine/text/text.hpp"

#include <atomic>
#include <cmath>
#include <functional>

#include "engine/text/font_impl.hpp"

namespace engine::text {

namespace {

// Ids come from a counter rather than an address, so runs cached for a destroyed font cannot match
// a later one. Being atomic, it gives concurrent loads distinct ids.
std::atomic<std::uint64_t> next_font_id{1};

std::string freetype_error(FT_Error error) {
    // FreeType returns null here when built without its error strings, hence the numeric fallback.
    const char* text = FT_Error_String(error);
    return text ? text : "FreeType error " + std::to_string(error);
}

}  // namespace

// ---- Font -------------------------------------------------------------------------------------

std::variant<Font, FontError> Font::load(std::vector<std::uint8_t> bytes) {
    return load(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)));
}

std::variant<Font, FontError> Font::load(std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
    if (!bytes || bytes->empty()) return FontError{"Font data is empty"};
    auto impl = std::make_unique<Impl>();
    // Neither the FreeType face nor the read-only HarfBuzz blob copies the data, so the Impl must
    // hold the bytes for as long as it uses them.
    impl->bytes = std::move(bytes);
    if (FT_Error e = FT_Init_FreeType(&impl->library)) return FontError{"FreeType failed to start: " + freetype_error(e)};
    if (FT_Error e = FT_New_Memory_Face(impl->library, impl->bytes->data(), FT_Long(impl->bytes->size()), 0, &impl->face))
        return FontError{"Not a usable font: " + freetype_error(e)};
    if (!FT_IS_SCALABLE(impl->face)) return FontError{"Not a scalable font"};
    impl->blob = hb_blob_create(reinterpret_cast<const char*>(impl->bytes->data()), unsigned(impl->bytes->size()),
                                HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    impl->hb_face = hb_face_create(impl->blob, 0);
    impl->hb_font = hb_font_create(impl->hb_face);
    int upem = int(impl->face->units_per_EM);
    // With the scale equal to units per em, HarfBuzz reports advances and offsets in font units,
    // which layout multiplies by size_px / units_per_em.
    hb_font_set_scale(impl->hb_font, upem, upem);
    return Font(std::move(impl), next_font_id.fetch_add(1));
}

Font::Font(std::unique_ptr<Impl> impl, std::uint64_t id) : impl_(std::move(impl)), id_(id) {}
Font::Font(Font&&) noexcept = default;
Font& Font::operator=(Font&&) noexcept = default;
Font::~Font() = default;

std::string Font::family_name() const { return impl_->face->family_name ? impl_->face->family_name : ""; }
float Font::units_per_em() const { return float(impl_->face->units_per_EM); }
float Font::ascent() const { return float(impl_->face->ascender); }
float Font::descent() const { return float(impl_->face->descender); }
float Font::line_gap() const {
    // The gap is what the face's line height leaves after ascent and descent: height 2400,
    // ascender 1900 and descender -400 give 100. Layout's sum of the three thus comes back to the
    // face's height.
    return float(impl_->face->height - (impl_->face->ascender - impl_->face->descender));
}

// ---- TextEngine -------------------------------------------------------------------------------

std::size_t TextEngine::KeyHash::operator()(const KeyView& k) const {
    return std::hash<std::string_view>()(k.text) ^ (k.font * 0x9E3779B97F4A7C15ull);
}

TextEngine::TextEngine(std::size_t cache_capacity) : capacity_(cache_capacity < 1 ? 1 : cache_capacity) {}

namespace {

void shape_paragraph(hb_font_t* font, std::string_view text, std::size_t begin, std::size_t end, ShapedRun& run) {
    if (begin == end) return;
    hb_buffer_t* buffer = hb_buffer_create();
    // Passing the whole text with a range, not a substring, makes cluster values byte offsets into
    // the full text, which the lookup of c below and byte_offset depend on.
    hb_buffer_add_utf8(buffer, text.data(), int(text.size()), unsigned(begin), int(end - begin));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    for (unsigned i = 0; i < count; ++i) {
        char c = text[infos[i].cluster];
        run.glyphs.push_back({infos[i].codepoint, infos[i].cluster, float(positions[i].x_advance),
                              {float(positions[i].x_offset), float(positions[i].y_offset)}, c == ' ' || c == '\t',
                              false});
    }
    hb_buffer_destroy(buffer);
}

}  // namespace

// The returned reference stays valid while its entry is in either generation. Promotion moves the
// map node without relocating the run, but a later miss may rotate the generations and destroy the
// older one.
const ShapedRun& TextEngine::shape(const Font& font, std::string_view text) {
    const KeyView key{font.id(), text};
    if (auto it = current_.find(key); it != current_.end()) return *it->second;
    if (auto it = previous_.find(key); it != previous_.end()) {
        auto node = previous_.extract(it);
        return *current_.insert(std::move(node)).position->second;
    }
    // With capacity 2, a third new text pushes the first two into previous_, dropping what was
    // there, and starts current_ afresh.
    if (current_.size() >= capacity_) {
        previous_ = std::move(current_);
        current_ = Cache{};
    }
    auto run = std::make_unique<ShapedRun>();
    std::size_t begin = 0;
    // The <= lets a text ending in a line feed, or an empty one, reach a last empty paragraph;
    // find then returns npos and the loop ends.
    while (begin <= text.size()) {
        std::size_t end = text.find('\n', begin);
        bool last = end == std::string_view::npos;
        if (last) end = text.size();
        // A carriage return before the break, or at the very end of the text, is left out of
        // shaping.
        std::size_t content_end = end > begin && text[end - 1] == '\r' ? end - 1 : end;
        shape_paragraph(font.impl().hb_font, text, begin, content_end, *run);
        if (last) break;
        run->glyphs.push_back({0, std::uint32_t(end), 0.0f, {}, false, true});
        begin = end + 1;
    }
    ++shape_count_;
    return *current_.emplace(Key{font.id(), std::string(text)}, std::move(run)).first->second;
}

TextLayout TextEngine::layout(const Font& font, std::string_view text, float size_px, std::optional<float> max_width,
                              Justify justify) {
    const ShapedRun& run = shape(font, text);
    const float scale = size_px / font.units_per_em();
    TextLayout out;
    out.ascent = font.ascent() * scale;
    out.line_height = (font.ascent() - font.descent() + font.line_gap()) * scale;
    const bool wrap = max_width.has_value() && std::isfinite(*max_width);
    // The small tolerance keeps rounding from wrapping a text laid out at exactly its own measured
    // width.
    const float limit = wrap ? *max_width + 1e-3f : 0.0f;

    // Greedy line breaking over words: a word is its non-space glyphs followed by its spaces.
    const auto& glyphs = run.glyphs;
    const std::size_t n = glyphs.size();
    std::size_t i = 0;
    while (true) {
        TextLine line;
        line.first_glyph = std::uint32_t(i);
        float pen = 0;  // advance including trailing spaces
        std::size_t end = i;
        bool hard = false;
        bool soft = false;  // the line ends where it wraps
        while (end < n) {
            if (glyphs[end].hard_break) { hard = true; break; }
            std::size_t w = end;
            float word = 0, spaces = 0;
            while (w < n && !glyphs[w].hard_break && !glyphs[w].breakable_space) word += glyphs[w++].advance * scale;
            while (w < n && glyphs[w].breakable_space) spaces += glyphs[w++].advance * scale;
            // The first word of a line is accepted at any width, so each pass makes progress. With
            // words of 50 and 40 and a space of 10, a limit of 100 fits both (60 + 40), while 99
            // breaks and leaves the width at 50.
            if (wrap && end > line.first_glyph && pen + word > limit) { soft = true; break; }
            line.width = pen + word;
            pen += word + spaces;
            end = w;
        }
        // Spaces where a line wraps hang past its end; spaces ending a text or a paragraph are
        // part of it ("FPS: " keeps its space before the next text in a row), as far as they fit.
        if (!soft && (!wrap || pen <= limit)) line.width = std::max(line.width, pen);
        line.glyph_count = std::uint32_t(end - line.first_glyph);
        out.lines.push_back(line);
        out.size.x = std::max(out.size.x, line.width);
        if (end >= n) break;
        // A hard break's placeholder glyph is skipped; after a soft wrap the next line starts at
        // the word that did not fit.
        i = hard ? end + 1 : end;
    }

    const float box = wrap ? *max_width : out.size.x;
    const float align = justify == Justify::Left ? 0.0f : justify == Justify::Center ? 0.5f : 1.0f;
    out.glyphs.reserve(n);
    for (std::size_t l = 0; l < out.lines.size(); ++l) {
        TextLine& line = out.lines[l];
        line.baseline = float(l) * out.line_height + out.ascent;
        // An overflowing line gets a negative start unless left-justified: width 140 in a box of
        // 100 starts at -40 when right-justified.
        float x = (box - line.width) * align;
        std::uint32_t first = std::uint32_t(out.glyphs.size());
        for (std::uint32_t g = line.first_glyph; g < line.first_glyph + line.glyph_count; ++g) {
            const auto& s = glyphs[g];
            // Shaping offsets point up while layout's y points down, hence the subtraction.
            out.glyphs.push_back({s.glyph, {x + s.offset.x * scale, line.baseline - s.offset.y * scale}, s.byte_offset});
            x += s.advance * scale;
        }
        // Until here first_glyph indexed the run; now it indexes out.glyphs, which lacks the break
        // placeholders. In "a\nb" the second line goes from 2 to 1.
        line.first_glyph = first;
    }
    out.size.y = float(out.lines.size()) * out.line_height;
    return out;
}

glm::vec2 TextEngine::measure(const Font& font, std::string_view text, float size_px, std::optional<float> max_width) {
    return layout(font, text, size_px, max_width).size;
}

}  // namespace engine::text
