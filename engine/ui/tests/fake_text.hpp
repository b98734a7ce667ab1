/*
 * Turns a string into a measuring callback: the words' widths are taken once, then each call packs
 * them into lines under a width limit and returns the widest line and the total height.
 */
#pragma once
// A monospace stand-in for shaped text in layout tests: every character is `advance` wide, lines `line` high,
// broken greedily at spaces.

#include <sstream>
#include <string>
#include <vector>

#include "engine/ui/layout.hpp"

namespace engine::ui::testing {

inline MeasureFn fake_text(std::string text, float advance = 10.0f, float line = 20.0f) {
    std::vector<float> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(static_cast<float>(w.size()) * advance);
    return [words, advance, line](std::optional<float> known_w, std::optional<float>, AvailableSpace aw,
                                  AvailableSpace) -> Size {
        // A known width beats the available space. A limit of 0 puts each word on its own line, so
        // the widest word is returned; the huge default keeps everything on one line.
        float limit = 1e30f;
        if (known_w) limit = *known_w;
        else if (aw.kind == AvailableSpace::Kind::Definite) limit = aw.value;
        else if (aw.kind == AvailableSpace::Kind::MinContent) limit = 0.0f;
        // A negative current means no word is placed yet, so the first word is accepted even when
        // wider than the limit. Empty text measures 0 by 0.
        float widest = 0, current = -1;
        int lines = words.empty() ? 0 : 1;
        for (float w : words) {
            if (current < 0) current = w;
            else if (current + advance + w <= limit) current += advance + w;
            else {
                widest = std::max(widest, current);
                current = w;
                ++lines;
            }
        }
        widest = std::max(widest, current);
        return {std::max(0.0f, widest), static_cast<float>(lines) * line};
    };
}

}  // namespace engine::ui::testing
