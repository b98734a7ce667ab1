#pragma once
// The ship selection.

namespace engine {
class App;
}

namespace client::ecs::ship_selection {

struct ShipSelectionPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::ship_selection
