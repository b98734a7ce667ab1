#pragma once
// The UI plugin: picking in PreUpdate on the previous frame's layout, layout in PostUpdate.

namespace engine {
class App;
}

namespace engine::ui {

// Add after the window and input plugins, so that picking sees the frame's cursor and buttons.
struct UiPlugin {
    void build(App& app) const;
};

}  // namespace engine::ui
