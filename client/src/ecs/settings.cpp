#include "client/ecs/settings.hpp"

namespace client::ecs::settings {

void SettingsPlugin::build(engine::App&) const {}

}  // namespace client::ecs::settings
