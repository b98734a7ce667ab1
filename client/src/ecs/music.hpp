#pragma once
// Background music with fades.

namespace engine {
class App;
}

namespace client::ecs::music {

struct MusicPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::music
