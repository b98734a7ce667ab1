#include "client/ecs/game/phaser.hpp"

namespace client::ecs::game::phaser {

void PhaserPlugin::build(engine::App&) const {}

}  // namespace client::ecs::game::phaser
