/*
 * Draws each phaser shot as a stretched line and keeps its start on the firing ship. A shot is
 * matched to its ship by network id; on the first match it gets mesh, colour, layer and
 * Visibility, and a sound if the own ship is near. That Visibility then marks the shot as drawn,
 * so later frames replace only its transform.
 */
#include "client/ecs/game/phaser.hpp"

#include <cmath>

#include "client/ecs/audio.hpp"
#include "client/ecs/game/faction_colors.hpp"
#include "client/ecs/game/mod.hpp"
#include "client/ecs/game/ship.hpp"
#include "client/game_state.hpp"
#include "engine/log/log.hpp"

namespace client::ecs::game::phaser {

namespace render = engine::render;
using model::moving::Position;

// The line is as long as the distance: from (0, 0) to (3000, 4000) the y scale is 5000. At z -200
// it lies above the planet pictures, whose depths count up from -499. Equal points give a scale of
// 0 and so no visible line.
render::Transform phaser_transform(Position s, Position t) {
    render::Transform transform = render::Transform::from_xyz(s.x, s.y, -200.0f);
    transform.rotation = line_rotation({s.x, s.y}, {t.x, t.y});
    transform.scale = {1.0f, std::hypot(t.x - s.x, t.y - s.y), 1.0f};
    return transform;
}

void update_phaser_state(
    engine::Commands commands,
    engine::Query<engine::Entity, const components::Phaser, engine::Opt<const render::Visibility>> shots,
    engine::Query<const model::faction::Faction, engine::Opt<const Position>, const model::NetworkEntityId,
                  engine::With<model::ship::ShipType>>
        ships,
    engine::Query<const Position, engine::With<components::OwnShipEntity>> own_ship,
    engine::Res<assets::AssetHandles> handles, engine::Res<assets::AudioAssets> audio) {
    auto own = own_ship.single();
    for (auto [shot, phaser, visibility] : shots) {
        // The shooter is looked up among ships only: users and planets carry network ids too.
        for (auto [faction, position, id] : ships) {
            // A shot whose ship is not found stays as it is: undrawn if new, and tried again next
            // frame, or with its last transform if already drawn.
            if (id.value != phaser.owner_id) continue;
            const Position target = phaser.position;
            // A ship may have no Position yet. The line then has no length until one arrives, and
            // the sound below is measured from the target.
            const Position start = position ? *position : target;
            const render::Transform transform = phaser_transform(start, target);
            if (visibility) {
                commands.entity(shot).insert(transform);
                continue;
            }
            engine::log::debug("client::ecs::game::phaser", "Phaser from [{}, {}] to [{}, {}]", start.x, start.y,
                               target.x, target.y);
            commands.entity(shot).insert(render::Mesh2d{handles->phaser_mesh},
                                         render::MeshMaterial2d{faction_material(*handles, faction)}, transform,
                                         render::RenderLayers::layer(zoom_layer), render::Visibility::Inherited);
            // Without an own ship there is no listening point. The sound is not made up for later,
            // because the shot already counts as drawn.
            if (!own) continue;
            const Position at = std::get<0>(*own);
            const float d = std::hypot(start.x - at.x, start.y - at.y);
            if (d < phaser_sound_range)
                audio::play_sound(commands, audio->laser_shot, ship::distance_volume(d, phaser_sound_range));
        }
    }
}

void PhaserPlugin::build(engine::App& app) const {
    app.add_systems(engine::Update,
                    engine::system(update_phaser_state).run_if(engine::in_state(game_state::GameState::Game)));
}

}  // namespace client::ecs::game::phaser
