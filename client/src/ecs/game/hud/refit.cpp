/*
 * Builds the row of ship buttons for the refit panel and turns a click on one into a request to
 * the server. spawn_refit_panel makes the buttons once, each carrying its own ship class in
 * ShipSelectButton, and refit_ship_clicked reads that class back from the clicked entity.
 * update_refit_visibility finds the same buttons by their HudRefit tag and shows or hides them
 * from the shared HUD flags, so spawning and showing stay independent.
 */
#include "client/ecs/game/hud/refit.hpp"

#include <array>

#include "client/ecs/game/cursor.hpp"
#include "client/ui/interaction.hpp"
#include "client/ui/widgets.hpp"

namespace client::ecs::game::hud::refit {

namespace {

using model::ship::ShipType;

// The order of the ship selection screen.
constexpr std::array<ShipType, 6> classes{ShipType::Scout,   ShipType::Destroyer,  ShipType::Cruiser,
                                          ShipType::Assault, ShipType::Battleship, ShipType::Starbase};

}  // namespace

void spawn_refit_panel(engine::ChildBuilder& parent, model::faction::Faction faction,
                       const assets::TextureAssets& textures, const engine::Assets<assets::ImageAsset>& images,
                       const ui::Theme& theme) {
    // Every class is sized after the Humans' scout, whatever the faction.
    float w = 512.0F, h = 512.0F;
    // The picture may not be in the asset store yet, or may have no size. The 512 by 512 fallback
    // then stays, which also keeps a zero height out of the division w / h below.
    if (const auto* scout = images.get(textures.human_sc); scout != nullptr && scout->width > 0 && scout->height > 0) {
        w = float(scout->width);
        h = float(scout->height);
    }
    engine::ui::Node root;
    root.flex_direction = engine::ui::FlexDirection::Column;
    root.height = engine::ui::Val::percent(100);
    root.justify_content = engine::ui::JustifyContent::Start;
    engine::ui::Node row;
    row.flex_direction = engine::ui::FlexDirection::Row;
    row.align_items = engine::ui::AlignItems::Center;
    row.justify_content = engine::ui::JustifyContent::Center;

    parent.spawn(root, engine::Name{"Ship selection"}, engine::render::Visibility::Hidden, ui::ui_layers())
        .with_children([&](engine::ChildBuilder& panel) {
            panel
                .spawn(row, engine::Name{"Horizonal layout"},
                       ui::BackgroundColor{ui::color(theme.text_box_background_color)}, ui::ui_layers())
                .with_children([&](engine::ChildBuilder& buttons) {
                    for (ShipType type : classes) {
                        // The buttons start as Inherited under a Hidden root, so they stay unseen
                        // until update_refit_visibility gives them a value of their own.
                        auto button = buttons.spawn(
                            ui::image_button({100.0F / 21.0F, w / h, w}, assets::ship_image(type, faction, textures)),
                            ui::Button{}, components::ShipSelectButton{type}, HudClickable{}, HudRefit{},
                            engine::render::Visibility::Inherited);
                        ui::add_hover_observers(button);
                        button.observe(ui::button_released).observe(ui::button_pressed).observe(refit_ship_clicked);
                    }
                });
        });
}

void refit_ship_clicked(engine::On<ui::Pointer<ui::Click>> click, engine::Commands commands,
                        engine::Query<const components::ShipSelectButton> buttons,
                        engine::MessageWriter<packets::ClientPackets> packets, engine::Res<assets::AudioAssets> audio) {
    // A target without a ShipSelectButton is ignored before the sound and the packet, so neither
    // happens without a class to send.
    auto button = buttons.get(click.target());
    if (!button) return;
    ui::play_click(commands, *audio);
    packets.write(packets::ClientPackets{packets::ClientPackets::Refit{std::get<0>(*button).value}});
}

void update_refit_visibility(engine::Res<resources::VisibleHudElements> hud,
                             engine::Query<engine::Mut<engine::render::Visibility>, engine::With<HudRefit>> buttons) {
    // The flag maps to Visible, not Inherited, because the root above the buttons is spawned
    // Hidden and is not changed here.
    const auto wanted = hud->refit ? engine::render::Visibility::Visible : engine::render::Visibility::Hidden;
    for (auto [visibility] : buttons) visibility.set_if_neq(wanted);
}

}  // namespace client::ecs::game::hud::refit
