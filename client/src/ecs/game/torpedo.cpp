#include "client/ecs/game/torpedo.hpp"

namespace client::ecs::game::torpedo {

void TorpedoPlugin::build(engine::App&) const {}

}  // namespace client::ecs::game::torpedo
