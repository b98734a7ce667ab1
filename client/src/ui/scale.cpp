/*
 * Turns the window height into one factor and spreads it. update_ui_factor stores it in UiFactor
 * and, where present, UiScale; scale_texts then multiplies the base size of each ScaledText by it.
 * The chain in the plugin fixes that order, so a resize reaches the texts in the same run.
 */
#include "client/ui/scale.hpp"

#include <algorithm>

#include "engine/app/app.hpp"

namespace client::ui::scale {

// A height of 1620 gives 1.5, while 720 gives 1 and not 0.67.
float ui_factor_for_height(float logical_height) { return std::clamp(logical_height / 1080.0F, 1.0F, 3.0F); }

void update_ui_factor(engine::Query<const engine::window::Window> windows, engine::ResMut<UiFactor> factor,
                      engine::OptResMut<UiScale> scale) {
    auto window = windows.single();
    if (!window) return;
    const float f = ui_factor_for_height(std::get<0>(*window).resolution.height());
    // Written only on a difference: get_mut marks the factor changed, which makes scale_texts
    // visit each text.
    if (factor->value != f) factor.get_mut().value = f;
    if (scale && scale->value != f) scale.get_mut().value = f;
}

void scale_texts(engine::Res<UiFactor> factor, engine::Query<engine::Mut<ScaledText>, engine::Mut<TextFont>> texts) {
    const bool factor_changed = factor.is_changed();
    for (auto [base, font] : texts) {
        // Reading the base size through Mut marks nothing; its own change mark tells an edit.
        if (!factor_changed && !base.is_changed()) continue;
        // Computed from the base size, never from font_size, so repeated changes do not add up.
        const float size = base->size * factor->value;
        if (font->font_size != size) font.get_mut().font_size = size;
    }
}

void UiScalePlugin::build(engine::App& app) const {
    app.insert_resource(UiFactor{1.0F}).add_systems(engine::Update, engine::chain(update_ui_factor, scale_texts));
}

}  // namespace client::ui::scale
