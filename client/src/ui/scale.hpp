#pragma once
// The UI scale factor and text scaling.

#include "engine/app/app.hpp"

namespace client::ui::scale {

struct UiScalePlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ui::scale
