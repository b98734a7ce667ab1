/*
 * Registers the six handlers with the pre-update schedule in a single call. The ship handler
 * depends on entities made by the user handler: a ship whose user has no entity yet is skipped and
 * gets another chance with a later packet.
 */
#include "client/ecs/game/server_state/mod.hpp"

#include "client/ecs/game/server_state/phaser.hpp"
#include "client/ecs/game/server_state/planet.hpp"
#include "client/ecs/game/server_state/ship.hpp"
#include "client/ecs/game/server_state/spatial_force.hpp"
#include "client/ecs/game/server_state/torpedo.hpp"
#include "client/ecs/game/server_state/user.hpp"
#include "client/resources.hpp"

namespace client::ecs::game::server_state {

void ServerStatePlugin::build(engine::App& app) const {
    app.add_systems(engine::PreUpdate, user::handle_server_state_users, ship::handle_server_state_ships,
                    torpedo::handle_server_state_torpedos, phaser::handle_server_state_phaser,
                    planet::handle_server_state_planets, spatial_force::handle_server_state_spatial_force);
}

}  // namespace client::ecs::game::server_state
