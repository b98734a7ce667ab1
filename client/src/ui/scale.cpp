#include "client/ui/scale.hpp"

namespace client::ui::scale {

void UiScalePlugin::build(engine::App&) const {}

}  // namespace client::ui::scale
