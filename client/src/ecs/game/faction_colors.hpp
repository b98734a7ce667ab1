#pragma once
// The colour and the shared colour material of each faction, and the turn of the phaser and beam
// lines.

#include <cmath>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>

#include "client/assets/loading.hpp"
#include "client/assets/theme.hpp"
#include "client/ecs/game/cursor.hpp"
#include "engine/render/color.hpp"
#include "model/faction.hpp"

namespace client::ecs::game {

// The theme colour of a faction (team1_color ... unknown_color).
inline engine::render::LinearRgba faction_color(const assets::theme::Theme& theme, model::faction::Faction f) {
    using model::faction::Faction;
    switch (f) {
        case Faction::Team1: return assets::theme::linear(theme.team1_color);
        case Faction::Team2: return assets::theme::linear(theme.team2_color);
        case Faction::Team3: return assets::theme::linear(theme.team3_color);
        case Faction::Team4: return assets::theme::linear(theme.team4_color);
        case Faction::Neutral: return assets::theme::linear(theme.neutral_color);
        case Faction::Unknown: break;
    }
    return assets::theme::linear(theme.unknown_color);
}

// The colour material shared by shields, phasers and beams of a faction (Neutral and Unknown
// share the neutral one).
inline const engine::Handle<engine::render::ColorMaterial>& faction_material(const assets::AssetHandles& handles,
                                                                             model::faction::Faction f) {
    using model::faction::Faction;
    switch (f) {
        case Faction::Team1: return handles.team1_material;
        case Faction::Team2: return handles.team2_material;
        case Faction::Team3: return handles.team3_material;
        case Faction::Team4: return handles.team4_material;
        default: return handles.neutral_material;
    }
}

// The rotation about z by `radians` (counter-clockwise seen from +z).
inline glm::quat rotation_z(float radians) { return glm::angleAxis(radians, glm::vec3(0.0f, 0.0f, 1.0f)); }

// The rotation that points a mesh's +y from `from` to `to`; none (identity) for a zero-length
// line, whose heading is undefined.
inline glm::quat line_rotation(glm::vec2 from, glm::vec2 to) {
    if (from == to) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    const float a = heading_degrees(from, to);
    if (!std::isfinite(a)) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    return rotation_z(-a * 0.017453292f);
}

}  // namespace client::ecs::game
