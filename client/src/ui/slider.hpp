#pragma once
// The slider widget.

namespace engine {
class App;
}

namespace client::ui::slider {

struct SliderPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ui::slider
