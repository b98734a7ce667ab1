/*
 * Assembles the client from its feature plugins and handles the delayed change of game state. A
 * SwitchGameStateTimer resource stands for one pending change: while it exists, switch_game_state
 * ticks it each update, and either its end or the entry into ShowLobbies removes it.
 */
#include "client/ecs/mod.hpp"

#include "client/ecs/animation.hpp"
#include "client/ecs/announcement.hpp"
#include "client/assets/loading.hpp"
#include "client/ecs/audio.hpp"
#include "client/ecs/camera.hpp"
#include "client/ecs/faction_selection/mod.hpp"
#include "client/ecs/game/mod.hpp"
#include "client/ecs/input.hpp"
#include "client/ecs/lobby/mod.hpp"
#include "client/ecs/login/mod.hpp"
#include "client/ecs/messages.hpp"
#include "client/ecs/music.hpp"
#include "client/ecs/notification.hpp"
#include "client/ecs/perf_indicator.hpp"
#include "client/ecs/settings.hpp"
#include "client/ecs/ship_selection/mod.hpp"
#include "engine/log/log.hpp"

namespace client::ecs {

void switch_game_state(engine::Res<engine::Time> time,
                       engine::ResMut<resources::SwitchGameStateTimer> timer,
                       engine::NextState<game_state::GameState> next, engine::Commands commands) {
    // Ticking and testing are one step, so the timer advances by the frame's delta on each run,
    // including the one that ends it.
    if (!timer.get_mut().timer.tick(time->delta()).finished()) return;
    engine::log::info("client::ecs", "Game state timer, switching to {}", timer->target);
    // Without the removal the finished timer would request its target again on the next update.
    // The target is still read below, which relies on the command taking effect only after this
    // system.
    commands.remove_resource<resources::SwitchGameStateTimer>();
    next.set(timer->target);
}

void remove_game_state_timer(engine::Commands commands) {
    commands.remove_resource<resources::SwitchGameStateTimer>();
}

void ClientPlugin::build(engine::App& app) const {
    app.add_plugins(client::assets::AssetLoadPlugin{}, animation::AnimationPlugin{}, audio::AudioVolumePlugin{},
                    perf_indicator::PerformanceIndicatorPlugin{}, input::InputPlugin{},
                    music::MusicPlugin{}, settings::SettingsPlugin{}, login::LoginPlugin{},
                    lobby::LobbyPlugin{}, faction_selection::FactionPlugin{},
                    messages::MessagesPlugin{}, announcement::AnnouncementPlugin{},
                    notification::NotificationPlugin{}, ship_selection::ShipSelectionPlugin{},
                    game::GamePlugin{});
    app.add_systems(engine::Startup, camera::spawn_ui_camera);
    // The system takes the timer as a required resource, so it may run only while one exists.
    app.add_systems(engine::Update, engine::system(switch_game_state)
                                        .run_if(engine::resource_exists<resources::SwitchGameStateTimer>));
    app.add_systems(engine::OnEnter{game_state::GameState::ShowLobbies}, remove_game_state_timer);
}

}  // namespace client::ecs
