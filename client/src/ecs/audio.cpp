#include "client/ecs/audio.hpp"

namespace client::ecs::audio {

void AudioVolumePlugin::build(engine::App&) const {}

}  // namespace client::ecs::audio
