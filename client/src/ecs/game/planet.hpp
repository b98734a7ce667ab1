#pragma once
// Planet displays: the picture chosen by name or flags, the name text, the armies icon with its
// count, fuel-station and repair markers, and a short label on the minimap; the armies count and
// the faction colours follow the server.

#include <cstdint>
#include <string>
#include <string_view>

#include "client/assets/mod.hpp"
#include "client/ecs/game/mod.hpp"
#include "engine/app/app.hpp"
#include "engine/render/components.hpp"
#include "model/faction.hpp"
#include "model/model.hpp"
#include "model/moving.hpp"
#include "model/universe.hpp"

namespace client::ecs::game::planet {

// On a planet's name text ("Zoommap Text").
struct PlanetText {};
// On a planet's armies count ("Armies Text").
struct ArmiesText {};
// On a planet's minimap label: its planet and the planet's position when the label was made.
struct MinimapLabel {
    engine::Entity planet;
    model::moving::Position position;
};

// Every planet picture is this many world units wide at the reference picture's width.
inline constexpr float planet_width = 1600.0f;

// Flag bits with an effect here (besides Planet::REPAIR and Planet::FUEL).
inline constexpr std::uint8_t flag_medium_font = 0x01;
inline constexpr std::uint8_t flag_jungle = 0x10;
inline constexpr std::uint8_t flag_rock = 0x20;

// The picture of a planet, by its whole name (any case) or else by its flags.
const engine::Handle<assets::ImageAsset>& planet_image(const model::universe::Planet& planet,
                                                       const assets::TextureAssets& textures);
// The minimap label: the name's first three bytes, shortened so as not to split a character.
std::string planet_label_text(std::string_view name);

void spawn_planets(
    engine::Commands commands,
    engine::Query<engine::Entity, const model::moving::Position, const model::faction::Faction,
                  const model::universe::Planet, const model::Armies, engine::Without<engine::render::Visibility>>
        planets,
    engine::Res<assets::FontAssets> fonts, engine::Res<assets::TextureAssets> textures,
    engine::Res<engine::Assets<engine::render::Image>> images, engine::Res<assets::theme::Theme> theme);

void update_armies_state(
    engine::Query<const model::Armies, const model::faction::Faction, const engine::Children,
                  engine::With<model::universe::Planet>>
        planets,
    engine::Query<const engine::Children> children,
    engine::Query<engine::Mut<engine::render::Text2d>, engine::Mut<engine::render::TextColor>, engine::With<ArmiesText>>
        texts,
    engine::Res<assets::theme::Theme> theme);

void update_faction_state(
    engine::Query<const model::faction::Faction, const engine::Children, engine::With<model::universe::Planet>> planets,
    engine::Query<engine::Mut<engine::render::TextColor>, engine::With<PlanetText>> texts,
    engine::Res<assets::theme::Theme> theme);

void update_minimap_label_colors(
    engine::Query<const model::faction::Faction, engine::With<model::universe::Planet>> planets,
    engine::Query<const MinimapLabel, engine::Mut<engine::render::TextColor>> labels,
    engine::Res<assets::theme::Theme> theme);

void update_minimap_label_positions(
    engine::Query<const engine::render::Transform, const engine::render::Sprite, engine::With<MiniMapComponent>> minimaps,
    engine::Query<const MinimapLabel, engine::Mut<engine::render::Transform>, engine::Without<MiniMapComponent>> labels);

// Update stage while in Game.
struct PlanetPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game::planet
