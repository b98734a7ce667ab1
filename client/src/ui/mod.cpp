#include "client/ui/mod.hpp"

namespace client::ui {

using namespace engine::ui;

UiLayoutBundle ui_layout(FlexDirection direction) {
    Node node;
    node.width = Val::percent(100);
    node.height = Val::percent(100);
    node.flex_direction = direction;
    node.align_items = AlignItems::Center;
    node.justify_content = JustifyContent::Center;
    return {node, BackgroundColor{LinearRgba::transparent()}, engine::Name{"UI layout"},
            engine::render::RenderLayers::layer(ui_layer)};
}

LabelBundle label(std::string text, const LabelStyle& style) {
    return {Text{std::move(text)}, style.font, style.layout, style.color, Label{},
            engine::Name{"Label"}, engine::render::RenderLayers::layer(ui_layer)};
}

}  // namespace client::ui
