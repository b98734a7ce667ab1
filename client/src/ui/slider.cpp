/*
 * Fills the engine's slider look from the theme and the UI layers.
 */
#include "client/ui/slider.hpp"

namespace client::ui::slider {

engine::ui::SliderLook slider_look(const Theme& theme) {
    return {color(theme.neutral_color), color(theme.text_color), ui_layers()};
}

}  // namespace client::ui::slider
