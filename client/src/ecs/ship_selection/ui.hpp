#pragma once
// The ship selection screen: "Back", the heading and one column per ship class (name, picture
// button in the own faction's look).

#include "client/assets/mod.hpp"
#include "client/ecs/ship_selection/mod.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/render/assets.hpp"
#include "model/faction.hpp"

namespace client::ecs::ship_selection::ui {

// The classes in their on-screen order, left to right.
inline constexpr std::array<model::ship::ShipType, 6> screen_order{
    model::ship::ShipType::Scout,   model::ship::ShipType::Destroyer,  model::ship::ShipType::Cruiser,
    model::ship::ShipType::Assault, model::ship::ShipType::Battleship, model::ship::ShipType::Starbase};

void spawn_ui(engine::Commands commands,
              engine::Query<const model::faction::Faction, engine::With<components::OwnUserEntity>> own_users,
              engine::Res<assets::FontAssets> fonts, engine::Res<assets::TextureAssets> textures,
              engine::Res<client::ui::Theme> theme, engine::Res<engine::Assets<engine::render::Image>> images);
void despawn_ui(engine::Commands commands, engine::Query<engine::Entity, engine::With<ShipSelectUi>> roots);

}  // namespace client::ecs::ship_selection::ui
