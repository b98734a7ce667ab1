#include "client/ui/slider.hpp"

namespace client::ui::slider {

void SliderPlugin::build(engine::App&) const {}

}  // namespace client::ui::slider
