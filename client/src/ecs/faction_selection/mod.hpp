#pragma once
// The faction selection.

namespace engine {
class App;
}

namespace client::ecs::faction_selection {

struct FactionPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::faction_selection
