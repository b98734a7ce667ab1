/*
 * Lays out the ship buttons from screen_order and wires them to ship_clicked. Each button carries
 * a ShipSelectButton with its class, which is how the shared click handler learns what was chosen.
 * The pictures depend on the own user's faction, so spawn_ui builds nothing unless exactly one own
 * user is found. despawn_ui takes the whole tree down through its ShipSelectUi root.
 */
#include "client/ecs/ship_selection/ui.hpp"

#include "client/ui/interaction.hpp"
#include "client/ui/widgets.hpp"

namespace client::ecs::ship_selection::ui {

namespace cui = client::ui;
using engine::ui::FlexDirection;

void spawn_ui(engine::Commands commands,
              engine::Query<const model::faction::Faction, engine::With<components::OwnUserEntity>> own_users,
              engine::Res<assets::FontAssets> fonts, engine::Res<assets::TextureAssets> textures,
              engine::Res<cui::Theme> theme, engine::Res<engine::Assets<engine::render::Image>> images) {
    auto own = own_users.single();
    if (!own) return;
    const model::faction::Faction faction = std::get<0>(*own);
    const cui::LabelStyle style{cui::text_font(fonts->orbitron, 20.0F), cui::TextColor{cui::color(theme->text_color)},
                                cui::centered()};
    // Used when the Scout picture is not available or has a zero side, which also keeps the
    // division below from hitting zero.
    float width = 512.0F, height = 512.0F;
    if (const auto* scout = images->get(textures->human_sc); scout && scout->width > 0 && scout->height > 0) {
        width = static_cast<float>(scout->width);
        height = static_cast<float>(scout->height);
    }
    // The Scout picture sets the proportions for all six buttons: 512 by 512 gives a ratio of 1.
    // The first number is about 14.3, so six buttons add up to about 85.7 of 100 and leave a
    // seventh for the space around them.
    const cui::ImageButtonSize size{100.0F / 7.0F, width / height, width};
    auto column_node = [](FlexDirection direction) {
        engine::ui::Node node;
        node.flex_direction = direction;
        node.align_items = engine::ui::AlignItems::Center;
        node.justify_content = engine::ui::JustifyContent::Center;
        return node;
    };

    commands.spawn(cui::ui_layout(FlexDirection::Row), ShipSelectUi{}).with_children([&](engine::ChildBuilder& root) {
        auto back = cui::back_button(root, fonts->orbitron, *theme, "Back");
        // The target state travels as its number in a std::uint8_t.
        cui::add_back_action(back, static_cast<std::uint8_t>(game_state::GameState::ShowLobbies));
        root.spawn(column_node(FlexDirection::Column), engine::Name{"Vertical layout"}, cui::ui_layers())
            .with_children([&](engine::ChildBuilder& column) {
                column.spawn(cui::label("Select your ship type", style));
                column.spawn(column_node(FlexDirection::Row), engine::Name{"Horizontal layout"}, cui::ui_layers())
                    .with_children([&](engine::ChildBuilder& row) {
                        // Declared outside the loop so that the count runs on across the columns:
                        // Scout gets focus order 1, Cruiser 3, Assault 4 and Starbase 6.
                        // Reordering screen_order moves the focus order with it.
                        std::uint8_t order = 1;
                        for (model::ship::ShipType type : screen_order) {
                            row.spawn(column_node(FlexDirection::Column), engine::Name{"Vertical layout"},
                                      cui::ui_layers())
                                .with_children([&](engine::ChildBuilder& ship) {
                                    ship.spawn(cui::label(std::string(ship_class_name(type)), style));
                                    auto button =
                                        ship.spawn(cui::image_button(size, assets::ship_image(type, faction, *textures)),
                                                   components::ShipSelectButton{type}, cui::FocusOrder{order++});
                                    cui::add_hover_observers(button);
                                    // These observers belong on the button entity itself, because
                                    // ship_clicked looks up ShipSelectButton on the click's
                                    // target.
                                    button.observe(cui::button_released)
                                        .observe(cui::button_pressed)
                                        .observe(ship_clicked);
                                });
                        }
                    });
            });
    });
}

void despawn_ui(engine::Commands commands, engine::Query<engine::Entity, engine::With<ShipSelectUi>> roots) {
    // Removed whether or not a root is found, so the focus set on this screen does not carry over
    // to the next.
    commands.remove_resource<cui::FocusElement>();
    if (auto root = roots.single()) commands.entity(std::get<0>(*root)).despawn();
}

}  // namespace client::ecs::ship_selection::ui
