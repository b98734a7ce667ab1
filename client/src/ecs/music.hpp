#pragma once
// Background music with fades.

#include "engine/app/app.hpp"

namespace client::ecs::music {

struct MusicPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::music
