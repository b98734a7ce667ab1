#pragma once
// Measurement of a text leaf for layout, through the text engine, with its last results remembered.

#include <string>

#include "engine/ecs/assets.hpp"
#include "engine/text/text.hpp"
#include "engine/ui/layout.hpp"

namespace engine::ui {

// Where text measurement finds the text engine and the fonts; read at every measurement, so the
// owner may point it elsewhere between layouts. A missing engine or font measures as empty.
struct TextSource {
    text::TextEngine* engine = nullptr;
    const Assets<text::Font>* fonts = nullptr;
};

// A measure function for `text` in `font` at `size_px` (already scaled); it wraps at word boundaries
// at the width layout offers, unless `wrap` is false. `source` must outlive the function.
MeasureFn measure_text(const TextSource& source, AssetId<text::Font> font, std::string text, float size_px,
                       bool wrap = true);

}  // namespace engine::ui
