/*
 * Draws the beams that ships project. Each frame update_spatial_force_state pairs every beam with
 * the ship whose id is its owner_id and either ends the beam, dresses it on first sight or moves
 * and pulses it. The presence of a Transform tells a dressed beam from a new one, so the first
 * pulse comes an update after the dressing. A beam whose owner is not among the ships is left as
 * it is.
 */
#include "client/ecs/game/spatial_force.hpp"

#include <cmath>

#include "client/ecs/game/faction_colors.hpp"
#include "client/ecs/game/mod.hpp"
#include "client/game_state.hpp"
#include "engine/log/log.hpp"

namespace client::ecs::game::spatial_force {

namespace render = engine::render;
using model::moving::Position;
using model::shipstatus::ShipStatusSet;

namespace {

// For x from 0 to 1 this rises to 0.5 and falls back to 0, so no grey level exceeds 0.5.
float triangle_wave(float x) { return x <= 0.5f ? x : 1.0f - x; }
float fraction(float x) { return std::fmod(x, 1.0f); }

}  // namespace

// The two waves are half a cycle apart: at t = 0, p is 0.5 and q is 0; at t = 1 they have swapped.
// Pressure swaps the ends, which reverses the phase.
BeamShades beam_shades(float t, bool pressure) {
    const float p = triangle_wave(fraction((t + 1.0f) / 2.0f));
    const float q = triangle_wave(fraction(t / 2.0f));
    return pressure ? BeamShades{q, p} : BeamShades{p, q};
}

void blink_spatial_force_mesh(float t, render::Mesh& mesh, bool pressure) {
    const BeamShades s = beam_shades(t, pressure);
    const glm::vec4 far_end{s.far_end, s.far_end, s.far_end, 1.0f};
    const glm::vec4 ship_end{s.ship_end, s.ship_end, s.ship_end, 1.0f};
    mesh.colors = {far_end, ship_end, far_end};
}

render::Transform beam_transform(Position s, Position t) {
    render::Transform transform = render::Transform::from_xyz(s.x, s.y, -300.0f);
    transform.rotation = line_rotation({s.x, s.y}, {t.x, t.y});
    // Only the length is stretched: a target 3000 units away gives a y scale of 0.5.
    transform.scale = {1.0f, std::hypot(t.x - s.x, t.y - s.y) / beam_length, 1.0f};
    return transform;
}

void update_spatial_force_state(
    engine::Commands commands,
    engine::Query<engine::Entity, const components::SpatialForceBeam, engine::Mut<model::RemainingLifetime>,
                  engine::Opt<engine::Mut<render::Transform>>, engine::Opt<const render::Mesh2d>>
        beams,
    engine::Query<const model::faction::Faction, const Position, const ShipStatusSet, const model::NetworkEntityId>
        ships,
    engine::Res<assets::AssetHandles> handles, engine::ResMut<engine::Assets<render::Mesh>> meshes,
    engine::Res<engine::Time> time) {
    const float t = time->elapsed_secs();
    for (auto [beam, force, lifetime, transform, mesh] : beams) {
        for (auto [faction, position, status, id] : ships) {
            if (id.value != force.owner_id) continue;
            // Masking both bits makes this one test hold only when the ship projects and is not
            // destroyed.
            if ((status.bits & (ShipStatusSet::SPATIAL_FORCE | ShipStatusSet::DESTROYED)) !=
                ShipStatusSet::SPATIAL_FORCE) {
                // Written only while time is left, so an ended beam is not marked as changed every
                // frame.
                if (lifetime->value != engine::Duration::zero()) lifetime.set(model::RemainingLifetime{});
                continue;
            }
            const bool pressure = force.kind == packets::server_packets::SpatialForceKind::Pressure;
            const render::Transform placed = beam_transform(position, force.position);
            if (transform) {
                render::Mesh* own_mesh = mesh ? meshes.get_mut().get_mut(mesh->mesh.id()) : nullptr;
                if (!own_mesh) continue;
                transform.set(placed);
                blink_spatial_force_mesh(t, *own_mesh, pressure);
                continue;
            }
            engine::log::debug("client::ecs::game::spatial_force", "Spatial force field from [{}, {}] to [{}, {}]",
                               position.x, position.y, force.position.x, force.position.y);
            // A copy of the shared mesh of its own, so that its pulse is not another beam's.
            engine::Handle<render::Mesh> own_mesh = handles->spatial_force_mesh;
            if (const render::Mesh* shared = meshes->get(handles->spatial_force_mesh.id()))
                own_mesh = meshes.get_mut().add(*shared);
            // The Transform inserted here sends the beam into the branch above from the next
            // update on.
            commands.entity(beam).insert(render::Mesh2d{own_mesh},
                                         render::MeshMaterial2d{faction_material(*handles, faction)}, placed,
                                         render::RenderLayers::layer(zoom_layer));
        }
    }
}

void SpatialForcePlugin::build(engine::App& app) const {
    app.add_systems(engine::Update, engine::system(update_spatial_force_state)
                                        .run_if(engine::in_state(game_state::GameState::Game)));
}

}  // namespace client::ecs::game::spatial_force
