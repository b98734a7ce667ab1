#pragma once
// Every playing sound's volume from the settings.

namespace engine {
class App;
}

namespace client::ecs::audio {

struct AudioVolumePlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::audio
