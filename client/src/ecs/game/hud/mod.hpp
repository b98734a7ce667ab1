#pragma once
// The game screen's HUD: a UI root with the refit panel and the team list, and a ship-status
// root drawn by the HUD camera with the seven gauge meshes. Built on entering the game, removed
// on leaving it.

#include "client/assets/mod.hpp"
#include "client/components.hpp"
#include "client/ecs/game/hud/gauges.hpp"
#include "client/ecs/game/hud/mesh.hpp"
#include "client/ecs/game/hud/refit.hpp"
#include "client/ecs/game/hud/teamlist.hpp"
#include "client/ui/mod.hpp"
#include "engine/app/app.hpp"
#include "engine/render/components.hpp"
#include "engine/window/window.hpp"
#include "model/faction.hpp"

namespace client::ecs::game::hud {

// On both HUD roots and nothing else.
struct HudElement {};

// The layer the HUD camera draws.
inline constexpr unsigned hud_render_layer = 3;

void spawn_ui(engine::Commands commands,
              engine::Query<const model::faction::Faction, engine::With<components::OwnUserEntity>> own_users,
              engine::Res<assets::TextureAssets> textures, engine::Res<engine::Assets<assets::ImageAsset>> images,
              engine::Res<assets::FontAssets> fonts, engine::Res<ui::Theme> theme,
              engine::ResMut<teamlist::TeamListGridMap> cells,
              engine::Query<const engine::window::Window, engine::With<engine::window::PrimaryWindow>> windows,
              engine::ResMut<engine::Assets<engine::render::Mesh>> meshes,
              engine::ResMut<engine::Assets<engine::render::ColorMaterial>> materials);
void despawn_ui(engine::Commands commands, engine::Query<engine::Entity, engine::With<HudElement>> roots);

struct HudPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game::hud
