#pragma once
// The UI scale factor and text scaling.

namespace engine {
class App;
}

namespace client::ui::scale {

struct UiScalePlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ui::scale
