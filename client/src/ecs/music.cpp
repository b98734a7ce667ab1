#include "client/ecs/music.hpp"

namespace client::ecs::music {

void MusicPlugin::build(engine::App&) const {}

}  // namespace client::ecs::music
