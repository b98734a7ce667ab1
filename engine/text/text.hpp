// The program's text engine: fonts, shaping, measurement with word wrapping, and the glyph atlas.
//
// Works without a window or GL (UI layout measures through it headless). Typical use:
//
//   auto loaded = engine::text::Font::load(bytes);          // std::variant<Font, FontError>
//   engine::text::TextEngine texts;
//   glm::vec2 size = texts.measure(font, "Hello world", 16.0f, /*max_width=*/120.0f);
//   engine::text::TextLayout l = texts.layout(font, "Hello world", 16.0f, 120.0f, Justify::Center);
//   for (auto& g : l.glyphs) { const AtlasGlyph& a = texts.atlas().glyph(font, g.glyph, 16.0f); ... }
//
// Coordinates of a layout: logical pixels, origin at the top-left of the text box, y down.
// Shaped runs are cached per (font, text) in font units, so re-measuring or re-laying out the same
// text at any size or width costs no shaping; the cache is bounded (two generations).
#pragma once

#include <glm/vec2.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "engine/text/glyph_atlas.hpp"

namespace engine::text {

// Why a font could not be loaded.
struct FontError {
    std::string message;
};

// One typeface (TrueType/OpenType, a variable font's default instance) loaded from its file's bytes.
class Font {
public:
    static std::variant<Font, FontError> load(std::vector<std::uint8_t> bytes);
    // Shares the bytes (a loaded font file) instead of copying them.
    static std::variant<Font, FontError> load(std::shared_ptr<const std::vector<std::uint8_t>> bytes);

    Font(Font&&) noexcept;
    Font& operator=(Font&&) noexcept;
    ~Font();

    // Identity used by caches; unique for the life of the process.
    std::uint64_t id() const { return id_; }
    std::string family_name() const;
    float units_per_em() const;
    // Vertical metrics in font units: ascent above the baseline (> 0), descent below it (< 0).
    float ascent() const;
    float descent() const;
    float line_gap() const;

    struct Impl;
    Impl& impl() const { return *impl_; }

private:
    Font(std::unique_ptr<Impl> impl, std::uint64_t id);
    std::unique_ptr<Impl> impl_;
    std::uint64_t id_;
};

enum class Justify { Left, Center, Right };

// One glyph of a layout: its pen position on the baseline, in pixels from the box's top-left.
struct PositionedGlyph {
    std::uint32_t glyph = 0;       // glyph index in the font
    glm::vec2 position{};          // pen origin on the baseline (y down)
    std::uint32_t byte_offset = 0; // start of the glyph's cluster in the text
};

// One line of a layout.
struct TextLine {
    std::uint32_t first_glyph = 0;
    std::uint32_t glyph_count = 0;
    float width = 0;     // without trailing white space
    float baseline = 0;  // y of the baseline from the box's top
};

// Text shaped, broken into lines and positioned at a pixel size.
struct TextLayout {
    std::vector<PositionedGlyph> glyphs;
    std::vector<TextLine> lines;
    glm::vec2 size{};        // widest line x (line count * line height)
    float line_height = 0;
    float ascent = 0;        // pixels above the baseline
};

// A run of text shaped at the font's design size (font units), before line breaking.
struct ShapedRun {
    struct Glyph {
        std::uint32_t glyph;
        std::uint32_t byte_offset;
        float advance;     // font units
        glm::vec2 offset;  // font units, y up
        bool breakable_space;  // a space or tab: lines may break after it and drop it
        bool hard_break;       // a line feed: the line ends here
    };
    std::vector<Glyph> glyphs;
};

// Shaping, measuring and the glyph atlas for every font of the program (main thread).
class TextEngine {
public:
    explicit TextEngine(std::size_t cache_capacity = 4096);

    // The size of the text's box; lines wrap at word boundaries when max_width is given
    // (a single word wider than max_width overflows).
    glm::vec2 measure(const Font& font, std::string_view text, float size_px,
                      std::optional<float> max_width = {});
    // Lines are justified within max_width when given, otherwise within the widest line.
    TextLayout layout(const Font& font, std::string_view text, float size_px,
                      std::optional<float> max_width = {}, Justify justify = Justify::Left);
    // The cached shaping of a text (shaped on first use).
    const ShapedRun& shape(const Font& font, std::string_view text);

    GlyphAtlas& atlas() { return atlas_; }
    const GlyphAtlas& atlas() const { return atlas_; }

    // Counters for tests and diagnostics.
    std::size_t shaped_runs() const { return shape_count_; }
    std::size_t cached_runs() const { return current_.size() + previous_.size(); }

private:
    struct Key {
        std::uint64_t font;
        std::string text;
    };
    struct KeyView {
        std::uint64_t font;
        std::string_view text;
    };
    // Transparent, so look-ups by a string_view allocate nothing.
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(const Key& k) const { return (*this)(KeyView{k.font, k.text}); }
        std::size_t operator()(const KeyView& k) const;
    };
    struct KeyEqual {
        using is_transparent = void;
        static KeyView view(const Key& k) { return {k.font, k.text}; }
        static KeyView view(const KeyView& k) { return k; }
        template <class A, class B>
        bool operator()(const A& a, const B& b) const {
            return view(a).font == view(b).font && view(a).text == view(b).text;
        }
    };
    using Cache = std::unordered_map<Key, std::unique_ptr<ShapedRun>, KeyHash, KeyEqual>;

    std::size_t capacity_;
    Cache current_;
    Cache previous_;
    std::size_t shape_count_ = 0;
    GlyphAtlas atlas_;
};

}  // namespace engine::text
