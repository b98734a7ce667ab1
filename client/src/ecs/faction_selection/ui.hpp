#pragma once
// The faction selection screen: "Back", the heading and one column per team (name, picture
// button, player count).

#include "client/assets/mod.hpp"
#include "client/ecs/faction_selection/mod.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/render/assets.hpp"

namespace client::ecs::faction_selection::ui {

void spawn_ui(engine::Commands commands, engine::Res<assets::FontAssets> fonts,
              engine::Res<assets::TextureAssets> textures, engine::Res<client::ui::Theme> theme,
              engine::Res<engine::Assets<engine::render::Image>> images);
void despawn_ui(engine::Commands commands, engine::Query<engine::Entity, engine::With<FactionSelectUi>> roots);

}  // namespace client::ecs::faction_selection::ui
