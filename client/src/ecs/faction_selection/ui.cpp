/*
 * Builds the selection screen as one entity tree under a FactionSelectUi root, so leaving the
 * state needs only that root despawned. The marker components link it to the logic:
 * faction_clicked reads TeamButton from the clicked picture, and update_team_counts finds the
 * labels by TeamCountLabel.
 */
#include "client/ecs/faction_selection/ui.hpp"

#include "client/ui/interaction.hpp"
#include "client/ui/widgets.hpp"

namespace client::ecs::faction_selection::ui {

namespace cui = client::ui;
using engine::ui::FlexDirection;
using model::faction::Faction;

void spawn_ui(engine::Commands commands, engine::Res<assets::FontAssets> fonts,
              engine::Res<assets::TextureAssets> textures, engine::Res<cui::Theme> theme,
              engine::Res<engine::Assets<engine::render::Image>> images) {
    const cui::LabelStyle style{cui::text_font(fonts->orbitron, 20.0F), cui::TextColor{cui::color(theme->text_color)},
                                cui::centered()};
    // Used while the first team's picture is not available or has a zero side; this also keeps the
    // ratio below from dividing by zero.
    float width = 512.0F, height = 512.0F;
    if (const auto* team1 = images->get(textures->team1_image); team1 && team1->width > 0 && team1->height > 0) {
        width = static_cast<float>(team1->width);
        height = static_cast<float>(team1->height);
    }
    // All four buttons take the first team's proportions: a picture of 800 x 400 gives ratio 2 and
    // width 800.
    const cui::ImageButtonSize size{20.0F, width / height, width};

    commands.spawn(cui::ui_layout(FlexDirection::Column), FactionSelectUi{})
        .with_children([&](engine::ChildBuilder& root) {
            auto back = cui::back_button(root, fonts->orbitron, *theme, "Back");
            // The target state travels as one byte, so GameState values must fit in 0 to 255.
            cui::add_back_action(back, static_cast<std::uint8_t>(game_state::GameState::ShowLobbies));
            root.spawn(cui::label("Select your faction", style));
            engine::ui::Node row;
            row.flex_direction = FlexDirection::Row;
            root.spawn(row, engine::Name{"Horizontal layout"}, cui::ui_layers())
                .with_children([&](engine::ChildBuilder& teams) {
                    // Shared by reference across the nested lambdas, so the buttons get focus
                    // orders 1 to 4 in row order.
                    std::uint8_t order = 1;
                    for (Faction f : {Faction::Team1, Faction::Team2, Faction::Team3, Faction::Team4}) {
                        engine::ui::Node column;
                        column.flex_direction = FlexDirection::Column;
                        teams.spawn(column, engine::Name{"Vertical layout"}, cui::ui_layers())
                            .with_children([&](engine::ChildBuilder& team) {
                                team.spawn(cui::label(std::string(model::faction::team_name(f)), style));
                                auto button = team.spawn(cui::image_button(size, team_image(f, *textures)),
                                                         TeamButton{f}, cui::FocusOrder{order++});
                                cui::add_hover_observers(button);
                                button.observe(cui::button_released).observe(cui::button_pressed).observe(faction_clicked);
                                // Starts at "0 players"; update_team_counts puts in the real
                                // number while the state is active.
                                team.spawn(cui::label(team_count_text(0), style), TeamCountLabel{f});
                            });
                    }
                });
        });
}

void despawn_ui(engine::Commands commands, engine::Query<engine::Entity, engine::With<FactionSelectUi>> roots) {
    // The focus resource goes with the screen, so no focus on a removed button carries over.
    commands.remove_resource<cui::FocusElement>();
    if (auto root = roots.single()) commands.entity(std::get<0>(*root)).despawn();
}

}  // namespace client::ecs::faction_selection::ui
