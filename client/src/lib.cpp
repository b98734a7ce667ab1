/*
 * Assembles and runs the client. run_client loads the configuration first, since the asset source
 * and the asset root depend on it, then adds the plugins, the global resources and the state
 * logging before it enters the frame loop. A configuration error ends the run before logging or
 * the application exists.
 */
#include "client/lib.hpp"

#include <filesystem>
#include <system_error>

#include "client/ecs/mod.hpp"
#include "client/ecs/notification.hpp"
#include "client/http.hpp"
#include "client/ui/scale.hpp"
#include "client/ui/slider.hpp"
#include "client/zip_asset_reader.hpp"
#include "engine/app/diagnostics.hpp"
#include "engine/asset/plugin.hpp"
#include "engine/audio/audio.hpp"
#include "engine/log/log.hpp"
#include "engine/render/plugin.hpp"
#include "engine/ui/plugin.hpp"
#include "shared/lifetime.hpp"
#include "shared/movement.hpp"

namespace client {

namespace {

using game_state::GameState;

// The names of the states the application enters, for following it in the log.
void log_state_changes(engine::MessageReader<engine::StateTransitionEvent<GameState>> transitions) {
    // A transition without an entered state is passed over, because the optional is dereferenced
    // for the log text.
    for (const auto& transition : transitions.read()) {
        if (transition.entered) engine::log::debug("client::lib", "Entered state {}", *transition.entered);
    }
}

}  // namespace

std::string resolve_asset_root(const std::string& assets_path) {
    std::filesystem::path path{assets_path};
    if (path.is_absolute()) return assets_path;
    // The error_code overload keeps a failing lookup, such as a deleted working directory, from
    // throwing; the relative path is then returned unchanged. Otherwise "assets" under /opt/game
    // becomes /opt/game/assets.
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    if (ec) return assets_path;
    return (cwd / path).string();
}

void insert_global_resources(engine::App& app, const cfg::LoadedConfiguration& configuration) {
    // The first state is LoadingPass1, so loading runs before any screen that needs its results.
    app.init_state(GameState::LoadingPass1);
    resources::MessageBuffer messages;
    app.insert_resource(configuration.application)
        .insert_resource(configuration.settings)
        .insert_resource(resources::OwnId{})
        .insert_resource(resources::ServerState{})
        .insert_resource(resources::VisibleHudElements{})
        .insert_resource(resources::RoundTripTime{})
        .insert_resource(std::move(messages))
        .add_message<resources::NotificationMessage>();
}

std::variant<ExitStatus, cfg::ConfigurationError> run_client(std::optional<std::string> config_path) {
    auto loaded = cfg::load_configuration(std::move(config_path));
    // The error is copied out because `loaded` ends with this function. The references taken below
    // point into `loaded` too, so it has to outlive their use.
    if (auto* error = std::get_if<cfg::ConfigurationError>(&loaded)) return *error;
    const auto& configuration = std::get<cfg::LoadedConfiguration>(loaded);
    const auto& application = configuration.application;

    engine::log::init();
    engine::App app;
    if (application.asset_format == resources::AssetFormat::Zip) {
        // The lambda owns a copy of the path and builds a new reader on each call. It gets the
        // configured path as it is, without resolve_asset_root.
        app.insert_resource(engine::AssetSourceFactory{[path = application.assets_path] {
            return std::unique_ptr<engine::AssetReader>{std::make_unique<ZipFileAssetReader>(path)};
        }});
    }

    engine::window::Window window;
    window.resolution = engine::window::WindowResolution{1280, 720, 1.0F, std::nullopt};
    window.mode = engine::window::WindowMode::Windowed;
    window.present_mode = engine::window::PresentMode::AutoVsync;
    window.maximize_request = true;

    app.add_plugins(engine::render::DefaultPlugins{window},
                    engine::AssetPlugin{resolve_asset_root(application.assets_path)},
                    engine::AudioPlugin{}, engine::ui::UiPlugin{},
                    engine::FrameTimeDiagnosticsPlugin{120, 2.0 / 121.0}, http::HttpPlugin{},
                    ecs::ClientPlugin{}, ui::scale::UiScalePlugin{}, engine::ui::SliderPlugin{},
                    shared::movement::MovementPlugin{}, shared::lifetime::LifetimePlugin{});
    // Has to follow add_plugins, so that the configured values win over resources a plugin
    // inserted under the same type.
    insert_global_resources(app, configuration);
    app.add_systems(engine::Last, log_state_changes);

    return ExitStatus{app.run().status};
}

}  // namespace client
