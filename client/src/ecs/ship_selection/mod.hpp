#pragma once
// The ship selection: one picture button per ship class, the rank check of restricted lobbies,
// the refit request and the wait for the own ship; and the player rank shared with the team list.
//
//   ShipSelection --accepted click--> ShipSelected --request_ship--> AwaitShip
//   AwaitShip: one own ship -> Game; 2 s without -> ShipSelection (again)

#include <cstdint>
#include <optional>
#include <string_view>

#include "client/assets/mod.hpp"
#include "client/components.hpp"
#include "client/ecs/game/lobby_link.hpp"
#include "client/ecs/ship_selection/rank.hpp"
#include "client/resources.hpp"
#include "client/ui/mod.hpp"
#include "engine/app/app.hpp"
#include "model/combat.hpp"
#include "model/ship.hpp"
#include "packets/client_packets.hpp"

namespace client::ecs::ship_selection {

inline constexpr engine::Duration ship_timeout{2, 0};

// The wait for the server to launch the chosen ship.
struct ShipSelectionRequestTimer {
    engine::Timer timer;
};
// The root of the screen.
struct ShipSelectUi {};

// The lowest rank that may take the class where ranks are enforced.
std::uint8_t minimum_rank(model::ship::ShipType type);
// Ranks are enforced in tournament lobbies and in lobbies with the rank restriction set.
bool rank_restricted(const game::lobby_link::LobbyContext& lobby);
// "Scout" ... "Starbase".
std::string_view ship_class_name(model::ship::ShipType type);

void ship_clicked(engine::On<client::ui::Pointer<client::ui::Click>> click, engine::Commands commands,
                  engine::Query<const components::ShipSelectButton> buttons, engine::Res<assets::AudioAssets> audio,
                  engine::NextState<game_state::GameState> next,
                  engine::Query<engine::Entity, engine::With<components::OwnShipEntity>> own_ships,
                  engine::Query<const model::combat::TotalKillCount, const model::combat::TotalDeathCount,
                                engine::With<components::OwnUserEntity>>
                      own_users,
                  engine::Res<game::lobby_link::LobbyContext> lobby, engine::ResMut<resources::MessageBuffer> buffer);
void request_ship(engine::Commands commands, engine::OptRes<resources::SelectedShipType> selected,
                  engine::MessageWriter<packets::ClientPackets> packets,
                  engine::NextState<game_state::GameState> next);
void await_ship(engine::Commands commands,
                engine::Query<engine::Entity, engine::With<components::OwnShipEntity>> own_ships,
                engine::Res<engine::Time> time, engine::OptResMut<ShipSelectionRequestTimer> timer,
                engine::ResMut<resources::MessageBuffer> buffer, engine::NextState<game_state::GameState> next);

struct ShipSelectionPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::ship_selection
