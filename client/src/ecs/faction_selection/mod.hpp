#pragma once
// The faction selection: the four team buttons with their player counts, the join request and
// the wait for the server to put the own user in the chosen team.
//
//   FactionSelection --click--> FactionSelected --request_faction--> AwaitJoin
//   AwaitJoin: own user in the team -> ShipSelection; 2 s without -> FactionSelection (again)

#include <cstddef>
#include <string>

#include "client/assets/mod.hpp"
#include "client/components.hpp"
#include "client/resources.hpp"
#include "client/ui/mod.hpp"
#include "engine/app/app.hpp"
#include "model/faction.hpp"
#include "model/user.hpp"
#include "packets/client_packets.hpp"

namespace client::ecs::faction_selection {

inline constexpr engine::Duration join_timeout{2, 0};

// The wait for the server to confirm the join.
struct FactionSelectionRequestTimer {
    engine::Timer timer;
};
// The root of the screen.
struct FactionSelectUi {};
// A team's picture button.
struct TeamButton {
    model::faction::Faction faction = model::faction::Faction::Team1;
};
// A team's player count.
struct TeamCountLabel {
    model::faction::Faction faction = model::faction::Faction::Team1;
};

// "0 players", "1 player", "2 players".
std::string team_count_text(std::size_t count);
// The team's picture; only the four teams have one (others get the first team's).
engine::Handle<assets::ImageAsset> team_image(model::faction::Faction faction, const assets::TextureAssets& textures);

void faction_clicked(engine::On<client::ui::Pointer<client::ui::Click>> click, engine::Commands commands,
                     engine::Query<const TeamButton> buttons, engine::Res<assets::AudioAssets> audio,
                     engine::NextState<game_state::GameState> next);
void update_team_counts(engine::Query<const TeamCountLabel, engine::Mut<client::ui::Text>> labels,
                        engine::Query<const model::faction::Faction, engine::With<model::user::Username>> users);
void request_faction(engine::Commands commands, engine::OptRes<resources::SelectedTeam> team,
                     engine::MessageWriter<packets::ClientPackets> packets,
                     engine::NextState<game_state::GameState> next);
void await_join(engine::Commands commands,
                engine::Query<const model::faction::Faction, engine::With<components::OwnUserEntity>> own_users,
                engine::OptRes<resources::SelectedTeam> team, engine::Res<engine::Time> time,
                engine::ResMut<resources::MessageBuffer> buffer, engine::NextState<game_state::GameState> next,
                engine::OptResMut<FactionSelectionRequestTimer> timer);

struct FactionPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::faction_selection
