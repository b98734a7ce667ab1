#pragma once
// The faction selection.

#include "engine/app/app.hpp"

namespace client::ecs::faction_selection {

struct FactionPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::faction_selection
