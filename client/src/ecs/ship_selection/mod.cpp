/*
 * Takes a ship choice from the click to the launch, one step per game state. ship_clicked checks
 * the rank and stores the choice as SelectedShipType, request_ship turns it into a Refit packet
 * and starts the timer, and await_ship waits for the own ship to appear. The choice and the timer
 * are resources that live across these states, and await_ship removes both whichever way the wait
 * ends.
 */
#include "client/ecs/ship_selection/mod.hpp"

#include <array>

#include "client/ecs/audio.hpp"
#include "client/ecs/messages.hpp"
#include "client/ecs/ship_selection/ui.hpp"
#include "client/ui/interaction.hpp"
#include "engine/log/log.hpp"
#include "model/model.hpp"

namespace client::ecs::ship_selection {

namespace {

constexpr engine::log::Logger lg{"client::ecs::ship_selection"};
using game_state::GameState;
using model::faction::Faction;
using model::ship::ShipType;

}  // namespace

std::uint8_t minimum_rank(ShipType type) {
    switch (type) {
        case ShipType::Scout: return 0;
        case ShipType::Destroyer: return 1;
        case ShipType::Assault: return 1;
        case ShipType::Cruiser: return 3;
        case ShipType::Battleship: return 4;
        case ShipType::Starbase: return 5;
    }
    // A value that no case names needs no rank.
    return 0;
}

bool rank_restricted(const game::lobby_link::LobbyContext& lobby) {
    return game::lobby_link::is_tournament(lobby) || game::lobby_link::lobby_rank_restricted(lobby);
}

std::string_view ship_class_name(ShipType type) { return model::ship::to_string(type); }

void ship_clicked(engine::On<client::ui::Pointer<client::ui::Click>> click, engine::Commands commands,
                  engine::Query<const components::ShipSelectButton> buttons, engine::Res<assets::AudioAssets> audio,
                  engine::NextState<GameState> next,
                  engine::Query<engine::Entity, engine::With<components::OwnShipEntity>> own_ships,
                  engine::Query<const model::combat::TotalKillCount, const model::combat::TotalDeathCount,
                                engine::With<components::OwnUserEntity>>
                      own_users,
                  engine::Res<game::lobby_link::LobbyContext> lobby, engine::ResMut<resources::MessageBuffer> buffer) {
    auto button = buttons.get(click.target());
    if (!button) return;
    // The kill and death totals come from the own user. Unless exactly one such entity matches,
    // the click is dropped before the sound plays.
    auto own = own_users.single();
    if (!own) return;
    const ShipType type = std::get<0>(*button).value;
    client::ui::play_click(commands, *audio);
    const auto& [kills, deaths] = *own;
    const std::uint8_t rank = player_rank(kills.value, deaths.value);
    // With 150 kills and 100 deaths the rank is 1: that passes for a Destroyer (1) but not for a
    // Cruiser (3). A refusal leaves the state and the current ship as they were, so the player can
    // pick again.
    if (rank_restricted(*lobby) && rank < minimum_rank(type)) {
        messages::push_message(buffer.get_mut(), "Your rank is too low for this ship.", Faction::Unknown);
        return;
    }
    // Has to come after the rank check, since a refused player keeps the old ship. await_ship goes
    // by the number of own ships and cannot tell an old one from a new one.
    for (auto [ship] : own_ships) commands.entity(ship).insert(model::RemainingLifetime{});
    commands.insert_resource(resources::SelectedShipType{type});
    next.set(GameState::ShipSelected);
}

void request_ship(engine::Commands commands, engine::OptRes<resources::SelectedShipType> selected,
                  engine::MessageWriter<packets::ClientPackets> packets, engine::NextState<GameState> next) {
    // Nothing is sent and the state stays put when there is no stored choice.
    if (!selected) return;
    lg.info("Trying to refit!");
    packets.write(packets::ClientPackets{packets::ClientPackets::Refit{selected->value}});
    commands.insert_resource(ShipSelectionRequestTimer{engine::Timer::once(ship_timeout)});
    // Leaving ShipSelected ends this system's run condition, so the request is not repeated while
    // waiting.
    next.set(GameState::AwaitShip);
}

void await_ship(engine::Commands commands,
                engine::Query<engine::Entity, engine::With<components::OwnShipEntity>> own_ships,
                engine::Res<engine::Time> time, engine::OptResMut<ShipSelectionRequestTimer> timer,
                engine::ResMut<resources::MessageBuffer> buffer, engine::NextState<GameState> next) {
    // Exactly one own ship ends the wait; none or several keep it going. This is tested ahead of
    // the timer, so a ship that shows up in the very frame of the timeout still counts.
    if (own_ships.size() == 1) {
        next.set(GameState::Game);
        commands.remove_resource<ShipSelectionRequestTimer>();
        commands.remove_resource<resources::SelectedShipType>();
        return;
    }
    // The timer advances only here, by the frame's delta, and so measures time spent in AwaitShip.
    if (!timer || !timer.get_mut().timer.tick(time->delta()).finished()) return;
    lg.warn("Ship selection timeout");
    messages::push_message(buffer.get_mut(), "Launching the ship timed out, choose a ship again.", Faction::Unknown);
    next.set(GameState::ShipSelection);
    commands.remove_resource<ShipSelectionRequestTimer>();
    commands.remove_resource<resources::SelectedShipType>();
}

void ShipSelectionPlugin::build(engine::App& app) const {
    using engine::in_state;
    using engine::system;
    app.add_systems(engine::OnEnter{GameState::ShipSelection}, ui::spawn_ui)
        .add_systems(engine::OnExit{GameState::ShipSelection}, ui::despawn_ui)
        .add_systems(engine::Update, system(request_ship).run_if(in_state(GameState::ShipSelected)),
                     system(await_ship).run_if(in_state(GameState::AwaitShip)));
}

}  // namespace client::ecs::ship_selection
