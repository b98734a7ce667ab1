#pragma once
// The asset collections: resources of handles, each loaded from a fixed path under the asset root.

#include <array>
#include <string_view>
#include <utility>

#include "client/assets/theme.hpp"
#include "engine/asset/collection.hpp"
#include "engine/audio/source.hpp"
#include "engine/ecs/assets.hpp"
#include "engine/render/assets.hpp"
#include "engine/text/text.hpp"
#include "model/faction.hpp"
#include "model/ship.hpp"

namespace client::assets {

using engine::Handle;
// The asset types the renderer and the UI draw with.
using ImageAsset = engine::render::Image;
using FontAsset = engine::text::Font;
using AudioAsset = engine::AudioSource;
using AtlasLayout = engine::render::TextureAtlasLayout;

// A file field of a collection: where its handle lives and which file it loads.
template <class Collection, class T>
struct FileField {
    Handle<T> Collection::*field;
    std::string_view path;
};

struct FontAssets {
    Handle<FontAsset> orbitron;
    Handle<FontAsset> roboto_light;
    Handle<FontAsset> roboto_medium;

    static constexpr std::array<FileField<FontAssets, FontAsset>, 3> files{{
        {&FontAssets::orbitron, "fonts/Orbitron-VariableFont_wght.ttf"},
        {&FontAssets::roboto_light, "fonts/Roboto-Light.ttf"},
        {&FontAssets::roboto_medium, "fonts/Roboto-Medium.ttf"},
    }};
    static void describe(engine::AssetCollection<FontAssets>& c);
};

struct ThemeAssets {
    Handle<theme::Theme> default_theme;

    static constexpr std::array<FileField<ThemeAssets, theme::Theme>, 1> files{{
        {&ThemeAssets::default_theme, "themes/default.json"},
    }};
    static void describe(engine::AssetCollection<ThemeAssets>& c);
};

// Fields 1 to 7 are the music tracks, the rest sound effects.
struct AudioAssets {
    Handle<AudioAsset> silent_horizons;
    Handle<AudioAsset> endless_voyage;
    Handle<AudioAsset> celestial_drift_v2;
    Handle<AudioAsset> ethereal_void;
    Handle<AudioAsset> celestial_drift_v3;
    Handle<AudioAsset> galactic_conquest;
    Handle<AudioAsset> beyond_the_stars;
    Handle<AudioAsset> drone_alert;
    Handle<AudioAsset> ui_quirky;
    Handle<AudioAsset> laser_ricochet;
    Handle<AudioAsset> laser_shot;
    Handle<AudioAsset> explosion;
    Handle<AudioAsset> shield_up;
    Handle<AudioAsset> shield_down;
    Handle<AudioAsset> ship_engine;
    Handle<AudioAsset> space_ship_explosion;
    Handle<AudioAsset> cloak_on;
    Handle<AudioAsset> cloak_off;

    static constexpr std::size_t music_tracks = 7;
    static constexpr std::array<FileField<AudioAssets, AudioAsset>, 18> files{{
        {&AudioAssets::silent_horizons, "audio/SilentHorizons_v1.2.1.mp3"},
        {&AudioAssets::endless_voyage, "audio/EndlessVoyage_v2.2.mp3"},
        {&AudioAssets::celestial_drift_v2, "audio/CelestialDriftv2.1.mp3"},
        {&AudioAssets::ethereal_void, "audio/EtherealVoid_v2.2.mp3"},
        {&AudioAssets::celestial_drift_v3, "audio/CelestialDriftv3.mp3"},
        {&AudioAssets::galactic_conquest, "audio/GalacticConquest_v2.2.2.mp3"},
        {&AudioAssets::beyond_the_stars, "audio/BeyondTheStarsv2.1.mp3"},
        {&AudioAssets::drone_alert, "audio/DroneAlert2.mp3"},
        {&AudioAssets::ui_quirky, "audio/UI_Quirky21.mp3"},
        {&AudioAssets::laser_ricochet, "audio/Laser-Ricochet3.mp3"},
        {&AudioAssets::laser_shot, "audio/Laser-Shot-3.mp3"},
        {&AudioAssets::explosion, "audio/Explosion2.mp3"},
        {&AudioAssets::shield_up, "audio/Shield_up.mp3"},
        {&AudioAssets::shield_down, "audio/Shield_down.mp3"},
        {&AudioAssets::ship_engine, "audio/Ship_engine.mp3"},
        {&AudioAssets::space_ship_explosion, "audio/Space_ship_explosion.mp3"},
        {&AudioAssets::cloak_on, "audio/Space_ship_cloak_on.mp3"},
        {&AudioAssets::cloak_off, "audio/Space_ship_cloak_off.mp3"},
    }};
    static void describe(engine::AssetCollection<AudioAssets>& c);
};

#define CLIENT_SHIP_IMAGES(race)                                                               \
    Handle<ImageAsset> race##_sc, race##_ds, race##_cs, race##_as, race##_bs, race##_sb

struct TextureAssets {
    Handle<ImageAsset> nebula;
    Handle<ImageAsset> armies;
    Handle<ImageAsset> fuelstation;
    Handle<ImageAsset> repair;
    Handle<ImageAsset> team1_image;
    Handle<ImageAsset> team2_image;
    Handle<ImageAsset> team3_image;
    Handle<ImageAsset> team4_image;
    Handle<ImageAsset> planet_desert;
    Handle<ImageAsset> planet_earth;
    Handle<ImageAsset> planet_gas;
    Handle<ImageAsset> planet_gliese;
    Handle<ImageAsset> planet_ice;
    Handle<ImageAsset> planet_jungle;
    Handle<ImageAsset> planet_lava;
    Handle<ImageAsset> planet_rock;
    Handle<ImageAsset> planet_toxic;
    Handle<ImageAsset> planet_trappist;
    Handle<ImageAsset> planet_wasp;
    Handle<ImageAsset> torpedo_sheet;
    Handle<AtlasLayout> torpedo_layout;  // 30 tiles of 64 x 64 in one row
    Handle<ImageAsset> ship_explosion_sheet;
    Handle<AtlasLayout> ship_explosion_layout;  // 7 x 7 tiles of 512 x 512
    CLIENT_SHIP_IMAGES(human);
    CLIENT_SHIP_IMAGES(glies);
    CLIENT_SHIP_IMAGES(trappist);
    CLIENT_SHIP_IMAGES(wasp);
    CLIENT_SHIP_IMAGES(pirate);

    // Every file field in field order (the layouts are made, not loaded).
    static const std::array<FileField<TextureAssets, ImageAsset>, 51> files;
    static AtlasLayout torpedo_grid();
    static AtlasLayout ship_explosion_grid();
    // The layouts are added to the world's layout store when the collection is assembled.
    static void describe(engine::AssetCollection<TextureAssets>& c);
};

#undef CLIENT_SHIP_IMAGES

// The picture of a ship class in a faction's style; `Unknown` warns and uses the pirate row.
Handle<ImageAsset> ship_image(model::ship::ShipType ship, model::faction::Faction faction,
                              const TextureAssets& textures);

}  // namespace client::assets
