#pragma once
// The UI scale factor from the window height, applied to the UI and to the world's text labels.

#include "client/ui/mod.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/window/window.hpp"

#include "engine/app/app.hpp"

namespace client::ui::scale {

// clamp(logical height / 1080, 1, 3).
float ui_factor_for_height(float logical_height);

void update_ui_factor(engine::Query<const engine::window::Window> windows, engine::ResMut<UiFactor> factor,
                      engine::OptResMut<UiScale> scale);
void scale_texts(engine::Res<UiFactor> factor,
                 engine::Query<engine::Mut<ScaledText>, engine::Mut<TextFont>> texts);

struct UiScalePlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ui::scale
