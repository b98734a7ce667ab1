#pragma once
// The slider widget.

#include "engine/app/app.hpp"

namespace client::ui::slider {

struct SliderPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ui::slider
