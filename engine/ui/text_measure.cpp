#include "engine/ui/text_measure.hpp"

#include <array>
#include <cmath>
#include <memory>

namespace engine::ui {

namespace {

// The few widths layout asks one text for (max-content, min-content, its final width) repeat on every
// relayout; remembering them keeps relayout free of text work.
struct Memo {
    struct Slot {
        float limit = NAN;  // NaN: unbounded
        Size size;
        bool used = false;
    };
    std::array<Slot, 4> slots;
    std::size_t next = 0;
};

}  // namespace

MeasureFn measure_text(const TextSource& source, AssetId<text::Font> font, std::string text, float size_px,
                       bool wrap) {
    auto memo = std::make_shared<Memo>();
    return [&source, font, text = std::move(text), size_px, wrap, memo](
               std::optional<float> known_w, std::optional<float>, AvailableSpace aw, AvailableSpace) -> Size {
        std::optional<float> limit;
        if (wrap) {
            limit = known_w;
            if (!limit && aw.kind == AvailableSpace::Kind::Definite) limit = aw.value;
            if (!limit && aw.kind == AvailableSpace::Kind::MinContent) limit = 0.0f;
        }
        const float key = limit ? *limit : NAN;
        for (const Memo::Slot& s : memo->slots)
            if (s.used && (s.limit == key || (std::isnan(s.limit) && std::isnan(key)))) return s.size;
        const text::Font* f = source.fonts ? source.fonts->get(font) : nullptr;
        if (!source.engine || !f) return {};
        const glm::vec2 size = source.engine->measure(*f, text, size_px, limit);
        // Round up so that the box never cuts the last pixel column of the text.
        const Size result{std::ceil(size.x - 1e-3f), std::ceil(size.y - 1e-3f)};
        memo->slots[memo->next] = {key, result, true};
        memo->next = (memo->next + 1) % memo->slots.size();
        return result;
    };
}

}  // namespace engine::ui
