#pragma once
// Target lock: L on the minimap locks the planet under the cursor; the client then steers the own
// ship there, sends the orbit command on arrival, and draws a dashed curve to the target.

#include <optional>
#include <string_view>

#include "client/ecs/game/camera.hpp"
#include "client/ecs/game/cursor.hpp"
#include "client/components.hpp"
#include "client/ecs/input.hpp"
#include "client/ui/mod.hpp"
#include "engine/app/app.hpp"
#include "engine/render/gizmos.hpp"
#include "model/faction.hpp"
#include "model/moving.hpp"
#include "model/universe.hpp"
#include "packets/client_packets.hpp"

namespace client::ecs::game::lock {

// The locked planet, or none.
struct LockTarget {
    std::optional<engine::Entity> target;
    bool operator==(const LockTarget&) const = default;
};

// Custom gizmo group so the lock curve renders on zoom and minimap cameras.
struct LockCurveGizmos {
    static constexpr std::string_view type_path = "client::ecs::game::lock::LockCurveGizmos";
    static constexpr std::string_view doc =
        " Custom gizmo group so the lock curve renders on zoom and minimap cameras.";
};
using LockCurveStore = engine::render::GizmoStore<LockCurveGizmos>;

// A planet is locked only when it lies this close to the pointed world point.
inline constexpr float lock_pick_range = 1600.0F;

// What update_lock last sent while steering one lock. Empty fields send whatever comes next, so a
// new lock always sends its first speed and course.
struct LockMemory {
    std::optional<engine::Entity> steering;
    std::optional<float> last_course;
    std::optional<float> last_speed;
};

// The speed the lock asks for at distance `d` with the ship `heading_error` degrees off the bearing.
float lock_speed(float heading_error_degrees, float distance);

using Windows = engine::Query<const engine::window::Window, engine::With<engine::window::PrimaryWindow>>;
using Positions = engine::Query<engine::Opt<const model::moving::Position>,
                                engine::Without<components::OwnShipEntity>>;

void configure_lock_gizmos(engine::ResMut<LockCurveStore> gizmos);
void handle_lock_input(engine::Res<input::Keys> keys, engine::OptRes<ui::FocusElement> focus,
                       engine::ResMut<LockTarget> lock, Windows windows, MiniMapQuery minimaps,
                       engine::Query<engine::Entity, const model::moving::Position, engine::With<model::universe::Planet>>
                           planets);
void update_lock(engine::ResMut<LockTarget> lock, engine::Local<LockMemory> memory,
                 engine::Query<const model::moving::Position, const model::moving::Direction,
                               const model::moving::Velocity, engine::With<components::OwnShipEntity>>
                     own,
                 Positions others, engine::MessageWriter<packets::ClientPackets> packets);
void draw_lock_curve(engine::Res<LockTarget> lock,
                     engine::Query<const model::moving::Position, const model::moving::Direction,
                                   const model::faction::Faction, engine::With<components::OwnShipEntity>>
                         own,
                     Positions others, engine::Res<ui::Theme> theme, engine::ResMut<LockCurveStore> gizmos);

struct LockPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game::lock
