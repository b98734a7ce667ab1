#pragma once
// The UI plugin: picking in PreUpdate on the previous frame's layout, layout in PostUpdate.

namespace engine {
class App;
}

namespace engine::ui {

// Add after the window, input and render plugins, so that picking sees the frame's cursor and buttons;
// it draws the UI as an extra render pass of the camera marked IsDefaultUiCamera.
struct UiPlugin {
    void build(App& app) const;
};

}  // namespace engine::ui
