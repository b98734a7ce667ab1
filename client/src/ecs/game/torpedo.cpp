/*
 * Dresses new torpedoes and turns destroyed ones into explosions. spawn_torpedos gives a torpedo
 * without a Visibility its sprite, place and looping Animation; explosion_animation later rewrites
 * that same Sprite and Animation, so it matches only torpedoes already dressed. Both play a sound
 * that fades with the distance from the own ship, and stay silent when there is no single own
 * ship.
 */
#include "client/ecs/game/torpedo.hpp"

#include <cmath>

#include "client/ecs/animation.hpp"
#include "client/ecs/audio.hpp"
#include "client/ecs/game/faction_colors.hpp"
#include "client/ecs/game/mod.hpp"
#include "client/ecs/game/ship.hpp"
#include "client/game_state.hpp"
#include "engine/log/log.hpp"

namespace client::ecs::game::torpedo {

namespace render = engine::render;
using animation::Animation;
using model::moving::Position;

namespace {

constexpr const char* log_target = "client::ecs::game::torpedo";

// At 50 ms a frame, the 20 flight frames loop once a second.
engine::Timer frame_timer() { return engine::Timer::repeating(engine::Duration::from_millis(50)); }

}  // namespace

void spawn_torpedos(engine::Commands commands, engine::Res<assets::TextureAssets> textures,
                    engine::Res<assets::AudioAssets> audio, engine::Res<assets::theme::Theme> theme,
                    engine::ResMut<engine::Random> random,
                    engine::Query<engine::Entity, const Position, const model::faction::Faction,
                                  const model::torpedo::Torpedo, engine::Without<render::Visibility>>
                        torpedos,
                    OwnShipPositions own_ship) {
    auto own = own_ship.single();
    for (auto [torpedo, position, faction, status] : torpedos) {
        engine::log::debug(log_target, "Spawning Torpedo entity");
        // A random first frame keeps torpedoes launched together from animating in step. The atlas
        // index and the Animation must both get it, or the picture would jump at the first tick.
        const std::size_t start = random.get_mut().range(0, std::uint32_t(last_flight_frame));
        render::Sprite sprite{textures->torpedo_sheet};
        sprite.color = faction_color(*theme, faction);
        sprite.texture_atlas = render::TextureAtlas{textures->torpedo_layout, start};
        render::Transform transform = render::Transform::from_xyz(position.x, position.y, -50.0f);
        transform.scale = {2.0f, 2.0f, 1.0f};
        // Inserting Visibility also takes the torpedo out of this system's query, so it is
        // dressed, and its launch heard, once.
        commands.entity(torpedo).insert(GameElement{}, sprite, transform, render::Visibility::Visible,
                                        render::RenderLayers::layer(zoom_layer),
                                        Animation{frame_timer(), 0, last_flight_frame, start, true});
        // Torpedoes in any other state still get their sprite, but no launch sound.
        if (!own || status.status != model::torpedo::TorpedoStatus::Armed) continue;
        const Position at = std::get<0>(*own);
        const float d = std::hypot(position.x - at.x, position.y - at.y);
        // The volume is about 0.32 at 6000 units and nears 0.1 at 12000, where the sound is cut
        // off.
        if (d < torpedo_sound_range)
            audio::play_sound(commands, audio->laser_ricochet, ship::distance_volume(d, torpedo_sound_range));
    }
}

void explosion_animation(engine::Commands commands, engine::Res<assets::TextureAssets> textures,
                         engine::Res<assets::AudioAssets> audio,
                         engine::Res<engine::Assets<render::TextureAtlasLayout>> layouts,
                         engine::Query<const Position, engine::Mut<render::Sprite>, engine::Mut<Animation>,
                                       engine::Added<components::Destroyed>>
                             destroyed,
                         OwnShipPositions own_ship) {
    // Looked up before the loop because the layout's length sets the last explosion frame; without
    // it no torpedo is changed.
    const render::TextureAtlasLayout* layout = layouts->get(textures->torpedo_layout.id());
    if (!layout) {
        engine::log::warn(log_target, "Failed to find torpedo explosion texture atlas layout");
        return;
    }
    // An empty layout would make the unsigned subtraction wrap round to a huge index.
    const std::size_t last = layout->len() > 0 ? layout->len() - 1 : 0;
    auto own = own_ship.single();
    for (auto [position, sprite, animation] : destroyed) {
        // The index is set at once so that no flight frame shows until the new timer first ticks.
        if (sprite->texture_atlas) sprite.get_mut().texture_atlas->index = first_explosion_frame;
        // The final false makes the explosion play once, where the flight animation loops. A sheet
        // of 40 frames would run from 20 to 39, one second in all.
        animation.set(Animation{frame_timer(), first_explosion_frame, last, first_explosion_frame, false});
        if (!own) continue;
        const Position at = std::get<0>(*own);
        const float d = std::hypot(position.x - at.x, position.y - at.y);
        if (d < torpedo_sound_range)
            audio::play_sound(commands, audio->explosion, ship::distance_volume(d, torpedo_sound_range));
    }
}

void TorpedoPlugin::build(engine::App& app) const {
    const auto in_game = engine::in_state(game_state::GameState::Game);
    app.add_systems(engine::Update, engine::system(spawn_torpedos).run_if(in_game),
                    engine::system(explosion_animation).run_if(in_game));
}

}  // namespace client::ecs::game::torpedo
