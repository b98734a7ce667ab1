/*
 * Carries a team choice from the click to the server's confirmation, one game state per step. The
 * click stores SelectedTeam, request_faction sends it and starts the timer, and await_join
 * compares the own user's Faction with it until they match or time runs out. Both outcomes remove
 * the choice and the timer, so a new attempt starts fresh. While the selection screen is open, the
 * player counts are recomputed on each update.
 */
#include "client/ecs/faction_selection/mod.hpp"

#include <array>

#include "client/ecs/faction_selection/ui.hpp"
#include "client/ecs/messages.hpp"
#include "client/ui/interaction.hpp"
#include "engine/log/log.hpp"

namespace client::ecs::faction_selection {

namespace {
constexpr engine::log::Logger lg{"client::ecs::faction_selection"};
using game_state::GameState;
using model::faction::Faction;
}  // namespace

std::string team_count_text(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " player" : " players");
}

engine::Handle<assets::ImageAsset> team_image(Faction faction, const assets::TextureAssets& textures) {
    switch (faction) {
        case Faction::Team2: return textures.team2_image;
        case Faction::Team3: return textures.team3_image;
        case Faction::Team4: return textures.team4_image;
        default: return textures.team1_image;
    }
}

void faction_clicked(engine::On<client::ui::Pointer<client::ui::Click>> click, engine::Commands commands,
                     engine::Query<const TeamButton> buttons, engine::Res<assets::AudioAssets> audio,
                     engine::NextState<GameState> next) {
    auto button = buttons.get(click.target());
    if (!button) return;
    // request_faction sends nothing and stays in FactionSelected without this resource, so it is
    // stored along with the state change.
    commands.insert_resource(resources::SelectedTeam{std::get<0>(*button).faction});
    next.set(GameState::FactionSelected);
    client::ui::play_click(commands, *audio);
}

void update_team_counts(engine::Query<const TeamCountLabel, engine::Mut<client::ui::Text>> labels,
                        engine::Query<const Faction, engine::With<model::user::Username>> users) {
    // Indexed by the numeric value of Faction, so each value must stay below 6; a larger
    // enumerator needs a larger array.
    std::array<std::size_t, 6> counts{};
    for (auto [faction] : users) ++counts[static_cast<std::size_t>(faction)];
    // Text is written only when it differs, so steady counts do not mark the labels as changed.
    for (auto [label, text] : labels)
        text.set_if_neq(client::ui::Text{team_count_text(counts[static_cast<std::size_t>(label.faction)])});
}

void request_faction(engine::Commands commands, engine::OptRes<resources::SelectedTeam> team,
                     engine::MessageWriter<packets::ClientPackets> packets, engine::NextState<GameState> next) {
    if (!team) return;
    lg.info("Trying to join team!");
    packets.write(packets::ClientPackets{packets::ClientPackets::JoinTeam{team->value}});
    // await_join returns early without this timer, so it has to be in place for the wait to end
    // either way.
    commands.insert_resource(FactionSelectionRequestTimer{engine::Timer::once(join_timeout)});
    next.set(GameState::AwaitJoin);
}

void await_join(engine::Commands commands,
                engine::Query<const Faction, engine::With<components::OwnUserEntity>> own_users,
                engine::OptRes<resources::SelectedTeam> team, engine::Res<engine::Time> time,
                engine::ResMut<resources::MessageBuffer> buffer, engine::NextState<GameState> next,
                engine::OptResMut<FactionSelectionRequestTimer> timer) {
    if (!team || !timer) return;
    // Success is tested before the timer is ticked, so a join that arrives in the very update in
    // which the time would run out still counts. An own user in another team does not end the
    // wait.
    if (auto own = own_users.single(); own && std::get<0>(*own) == team->value) {
        lg.info("Joined {}", model::faction::to_string(team->value));
        commands.remove_resource<FactionSelectionRequestTimer>();
        commands.remove_resource<resources::SelectedTeam>();
        next.set(GameState::ShipSelection);
        return;
    }
    if (!timer.get_mut().timer.tick(time->delta()).finished()) return;
    messages::push_message(buffer.get_mut(), "Joining the team timed out, choose a faction again.", Faction::Unknown);
    next.set(GameState::FactionSelection);
    commands.remove_resource<FactionSelectionRequestTimer>();
    commands.remove_resource<resources::SelectedTeam>();
}

void FactionPlugin::build(engine::App& app) const {
    using engine::in_state;
    using engine::system;
    app.add_systems(engine::OnEnter{GameState::FactionSelection}, ui::spawn_ui)
        .add_systems(engine::OnExit{GameState::FactionSelection}, ui::despawn_ui)
        .add_systems(engine::Update, system(request_faction).run_if(in_state(GameState::FactionSelected)),
                     system(await_join).run_if(in_state(GameState::AwaitJoin)),
                     system(update_team_counts).run_if(in_state(GameState::FactionSelection)));
}

}  // namespace client::ecs::faction_selection
