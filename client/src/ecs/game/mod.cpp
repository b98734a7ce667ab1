/*
 * Assembles the game screen by handing the app one plugin per feature, with no system registered
 * here directly. Connection, login, input and drawing all enter the app through this single build
 * call.
 */
#include "client/ecs/game/mod.hpp"

#include "client/ecs/game/camera.hpp"
#include "client/ecs/game/control.hpp"
#include "client/ecs/game/dock.hpp"
#include "client/ecs/game/hud/mod.hpp"
#include "client/ecs/game/lock.hpp"
#include "client/ecs/game/movement.hpp"
#include "client/ecs/game/phaser.hpp"
#include "client/ecs/game/planet.hpp"
#include "client/ecs/game/server_link.hpp"
#include "client/ecs/game/server_state/mod.hpp"
#include "client/ecs/game/ship.hpp"
#include "client/ecs/game/spatial_force.hpp"
#include "client/ecs/game/torpedo.hpp"

namespace client::ecs::game {

void GamePlugin::build(engine::App& app) const {
    // A feature's systems run only if its plugin is in this list; the list itself states no order
    // between the systems of different plugins.
    app.add_plugins(server_link::GameServerPlugin{}, server_state::ServerStatePlugin{},
                    camera::GameCameraPlugin{}, control::ControlPlugin{}, dock::DockPlugin{},
                    hud::HudPlugin{}, movement::ClientMovementPlugin{}, phaser::PhaserPlugin{},
                    planet::PlanetPlugin{}, ship::ShipPlugin{}, spatial_force::SpatialForcePlugin{},
                    torpedo::TorpedoPlugin{}, lock::LockPlugin{});
}

}  // namespace client::ecs::game
