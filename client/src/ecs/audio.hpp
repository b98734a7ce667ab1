#pragma once
// Every playing sound's volume from the settings.

#include "engine/app/app.hpp"

namespace client::ecs::audio {

struct AudioVolumePlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::audio
