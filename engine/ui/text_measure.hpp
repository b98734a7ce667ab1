#pragma once
// Measurement of a text leaf for layout, through the text engine, with its last results remembered.

#include <string>

#include "engine/text/text.hpp"
#include "engine/ui/layout.hpp"

namespace engine::ui {

// A measure function for `text` at `size_px` (already scaled) that wraps at word boundaries at the width
// layout offers. The engine and font must outlive the function.
MeasureFn measure_text(text::TextEngine& engine, const text::Font& font, std::string text, float size_px);

}  // namespace engine::ui
