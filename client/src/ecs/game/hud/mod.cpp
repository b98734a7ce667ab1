#include "client/ecs/game/hud/mod.hpp"

namespace client::ecs::game::hud {

void HudPlugin::build(engine::App&) const {}

}  // namespace client::ecs::game::hud
