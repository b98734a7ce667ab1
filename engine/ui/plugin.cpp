#include "engine/ui/plugin.hpp"

#include "engine/app/app.hpp"
#include "engine/ui/ui.hpp"

namespace engine::ui {

void UiPlugin::build(App& app) const {
    app.init_resource<UiScale>()
        .init_resource<UiTree>()
        .add_systems(PreUpdate, ui_picking)
        .add_systems(PostUpdate, update_ui_layout);
}

}  // namespace engine::ui
