#pragma once
// The refit panel: six ship pictures in the own faction's style; a click asks the server for a
// ship of that class without leaving the game screen. Shown with the HUD's refit flag.

#include "client/assets/mod.hpp"
#include "client/components.hpp"
#include "client/resources.hpp"
#include "client/ui/mod.hpp"
#include "engine/ecs/ecs.hpp"
#include "model/faction.hpp"
#include "packets/client_packets.hpp"

namespace client::ecs::game::hud::refit {

// On each of the six refit buttons, and on nothing else.
struct HudRefit {};

// Spawns the panel under `parent`: a hidden root and row, and six buttons that the refit flag shows.
void spawn_refit_panel(engine::ChildBuilder& parent, model::faction::Faction faction,
                       const assets::TextureAssets& textures, const engine::Assets<assets::ImageAsset>& images,
                       const ui::Theme& theme);

void refit_ship_clicked(engine::On<ui::Pointer<ui::Click>> click, engine::Commands commands,
                        engine::Query<const components::ShipSelectButton> buttons,
                        engine::MessageWriter<packets::ClientPackets> packets, engine::Res<assets::AudioAssets> audio);

void update_refit_visibility(engine::Res<resources::VisibleHudElements> hud,
                             engine::Query<engine::Mut<engine::render::Visibility>, engine::With<HudRefit>> buttons);

}  // namespace client::ecs::game::hud::refit
