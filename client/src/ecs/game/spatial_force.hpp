#pragma once
// Tractor and pressure beams: a long triangle from the projecting ship to the beam's point in the
// ship's faction colour, its two ends pulsing in a 2 s cycle (tractor and pressure in opposite
// phase), ended at once when the ship stops projecting or is destroyed.
//
// Each beam draws its own copy of the shared beam mesh, so every beam pulses with its own phase.

#include "client/assets/loading.hpp"
#include "client/components.hpp"
#include "engine/app/app.hpp"
#include "engine/render/components.hpp"
#include "model/faction.hpp"
#include "model/model.hpp"
#include "model/moving.hpp"
#include "model/shipstatus.hpp"

namespace client::ecs::game::spatial_force {

// The beam mesh's length along +y.
inline constexpr float beam_length = 6000.0f;

// The grey levels (far end, ship end) at elapsed time t seconds.
struct BeamShades {
    float far_end = 0.0f;
    float ship_end = 0.0f;
};
BeamShades beam_shades(float t, bool pressure);

// Writes the three vertex colours of a beam mesh (far, ship, far).
void blink_spatial_force_mesh(float t, engine::render::Mesh& mesh, bool pressure);

engine::render::Transform beam_transform(model::moving::Position ship, model::moving::Position point);

void update_spatial_force_state(
    engine::Commands commands,
    engine::Query<engine::Entity, const components::SpatialForceBeam, engine::Mut<model::RemainingLifetime>,
                  engine::Opt<engine::Mut<engine::render::Transform>>, engine::Opt<const engine::render::Mesh2d>>
        beams,
    engine::Query<const model::faction::Faction, const model::moving::Position,
                  const model::shipstatus::ShipStatusSet, const model::NetworkEntityId>
        ships,
    engine::Res<assets::AssetHandles> handles, engine::ResMut<engine::Assets<engine::render::Mesh>> meshes,
    engine::Res<engine::Time> time);

// Update stage while in Game.
struct SpatialForcePlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game::spatial_force
