// engine::App: the world, its stages and plugins, and the frame loop.
//
//   struct LobbyPlugin { void build(App& app) const; };            // a plugin is a value
//   void LobbyPlugin::build(App& app) const {
//       app.init_resource<Lobbies>()
//          .insert_resource(LobbyUpdateTimer{Timer::repeating(5s)})
//          .add_message<HttpRequestEvent>()
//          .add_systems(OnEnter{GameState::ShowLobbies}, chain(spawn_ui, refresh_rows))
//          .add_systems(Update, system(refresh_rows).run_if(in_state(GameState::ShowLobbies) &&
//                                                             resource_changed<Lobbies>));
//   }
//   App app;  app.add_plugins(A{}, B{});  app.init_state(GameState::LoadingPass1);  return app.run();
//
// add_plugins builds each plugin at once, in order (a plugin may add plugins: depth-first).
// A frame: First (clocks, message upkeep), PreUpdate, StateTransition (OnExit, commands, OnEnter),
// FixedUpdate 0..n times (one per whole fixed step accumulated; commands applied after each),
// Update, PostUpdate, Last (asset store upkeep first). Startup runs once before the first frame,
// followed by entering the initial states. Commands are applied at the end of every stage (in the
// order the systems ran), after each fixed step, and within a chain after each of its systems (the
// chain's own commands only). Systems run one at a time, in registration order except where
// before/after/chain and the frame pipeline's sets (sets.hpp) say otherwise; before/after naming
// a system of another stage is a fatal error, as is a cycle (the message names its systems).
// Messages are dropped in First, only in frames after one that ran a fixed step (see message.hpp).
// Exit: write AppExit{status} (AppExit::success(), AppExit::error(code)); the frame finishes and
// run() returns it. Tests: engine/app/testing.hpp (headless_app, manual clock).
//
// Clocks: Time (default; the fixed clock inside FixedUpdate), RealTime, VirtualTime, FixedTime
// (engine/time/time.hpp); the app keeps them and a Random (random.hpp) as resources. Also:
// LogPlugin (log_plugin.hpp), FrameTimeDiagnosticsPlugin (diagnostics.hpp), states (state.hpp),
// system(f) / run_if(f, cond) / chain / group and the conditions (schedule.hpp).
#pragma once

#include "engine/app/schedule.hpp"
#include "engine/app/log_plugin.hpp"
#include "engine/app/state.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/time/duration.hpp"
#include "engine/time/time.hpp"
#include "engine/time/timer.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace engine {

enum class Stage { Startup, First, PreUpdate, StateTransition, FixedUpdate, Update, PostUpdate, Last };
inline constexpr Stage Startup = Stage::Startup;
inline constexpr Stage First = Stage::First;
inline constexpr Stage PreUpdate = Stage::PreUpdate;
inline constexpr Stage StateTransition = Stage::StateTransition;
inline constexpr Stage FixedUpdate = Stage::FixedUpdate;
inline constexpr Stage Update = Stage::Update;
inline constexpr Stage PostUpdate = Stage::PostUpdate;
inline constexpr Stage Last = Stage::Last;

std::string_view stage_name(Stage stage);
// The engine's named sets in their order, per stage: the frame pipeline (sets.hpp).
const std::vector<std::pair<Stage, std::vector<std::string_view>>>& frame_pipeline();

// The exit request (a message): 0 is success.
struct AppExit {
    int status = 0;
    static constexpr AppExit success() { return {0}; }
    static constexpr AppExit error(int code) { return {code == 0 ? 1 : code}; }
    constexpr bool is_success() const { return status == 0; }
    constexpr bool operator==(const AppExit&) const = default;
};

class App;

template <class P>
concept Plugin = requires(const P& p, App& app) { p.build(app); };

class App {
public:
    App();
    App(App&&) noexcept;
    App& operator=(App&&) noexcept;
    ~App();

    template <class... P>
    App& add_plugins(const P&... plugins) {
        (add_plugin(plugins), ...);
        return *this;
    }

    template <class... Items>
    App& add_systems(Stage stage, Items&&... items) {
        (schedule(stage).add(SystemConfigs(std::forward<Items>(items))), ...);
        return *this;
    }
    template <class S, class... Items>
    App& add_systems(OnEnter<S> on, Items&&... items) {
        (state_schedule(detail::type_id<S>(), static_cast<long long>(on.state), true)
             .add(SystemConfigs(std::forward<Items>(items))), ...);
        return *this;
    }
    template <class S, class... Items>
    App& add_systems(OnExit<S> on, Items&&... items) {
        (state_schedule(detail::type_id<S>(), static_cast<long long>(on.state), false)
             .add(SystemConfigs(std::forward<Items>(items))), ...);
        return *this;
    }

    template <class T>
    App& insert_resource(T value) {
        world().insert_resource(std::move(value));
        return *this;
    }
    template <class T>
    App& init_resource() {
        world().init_resource<T>();
        return *this;
    }
    template <class T>
    App& add_message() {
        world().add_message<T>();
        return *this;
    }
    // Registers Assets<T> and its AssetEvent<T> messages (written at the start of Last).
    template <class T>
    App& init_asset() {
        if (world().has_resource<Assets<T>>()) return *this;
        world().init_resource<Assets<T>>();
        world().add_message<AssetEvent<T>>();
        asset_upkeeps_.push_back([](World& w) {
            auto events = w.get_resource_mut_unmarked<Assets<T>>()->upkeep();
            auto& out = w.messages<AssetEvent<T>>();
            for (auto& e : events) out.write(e);
        });
        return *this;
    }

    // Registers S with its initial state, entered (OnEnter) before the next Update.
    template <class S>
    App& init_state(S initial) {
        if (world().has_resource<State<S>>()) return *this;
        world().insert_resource(State<S>(initial));
        world().insert_resource(NextState<S>());
        world().add_message<StateTransitionEvent<S>>();
        state_drivers_.push_back({true, [](App& app, bool initial_enter) { app.transition<S>(initial_enter); }});
        return *this;
    }
    template <class S>
    S state() const {
        return world().resource<State<S>>().get();
    }

    World& world() { return *world_; }
    const World& world() const { return *world_; }

    // Runs one frame; with the manual clock, of the manual frame step (1/60 s by default).
    void update();
    // Runs one frame of exactly this length.
    void update(Duration delta);
    // Runs frames of the manual frame step (the last one shorter) until d has passed.
    void advance(Duration d);
    // Frames until an exit request; returns its status.
    AppExit run();

    // A custom main loop (for example a window's event loop) replacing run()'s.
    App& set_runner(std::function<AppExit(App&)> runner);
    // Time moves only when told: update() advances the clocks by `frame_step`.
    App& use_manual_clock(Duration frame_step);
    std::optional<AppExit> exit_requested() const { return exit_; }
    bool fixed_ran_last_frame() const { return fixed_ran_; }

private:
    template <Plugin P>
    void add_plugin(const P& plugin) {
        plugin.build(*this);
    }
    template <class... P>
    void add_plugin(const std::tuple<P...>& group) {
        std::apply([&](const auto&... p) { (add_plugin(p), ...); }, group);
    }

    template <class S>
    void transition(bool initial_enter) {
        World& w = world();
        auto current = w.resource<State<S>>().get();
        std::size_t type = detail::type_id<S>();
        if (initial_enter) {
            w.write_message(StateTransitionEvent<S>{std::nullopt, current});
            run_state_schedule(type, static_cast<long long>(current), true);
        }
        auto pending = w.resource<NextState<S>>().take();
        if (!pending || *pending == current) return;
        run_state_schedule(type, static_cast<long long>(current), false);
        w.insert_resource(State<S>(*pending));
        w.write_message(StateTransitionEvent<S>{current, *pending});
        run_state_schedule(type, static_cast<long long>(*pending), true);
    }

    Schedule& schedule(Stage stage);
    Schedule& state_schedule(std::size_t type, long long value, bool enter);
    void run_state_schedule(std::size_t type, long long value, bool enter);
    void run_stage(Stage stage);
    // A before/after naming a system of another stage or state schedule is a fatal error.
    void check_order_targets(const Schedule& here, const std::string& here_name) const;
    void run_state_transitions();

    struct StateDriver {
        bool initial_pending;
        void (*run)(App&, bool initial_enter);
    };

    std::unique_ptr<World> world_;
    std::vector<Schedule> stages_;
    std::map<std::tuple<std::size_t, long long, bool>, Schedule> state_schedules_;
    std::vector<StateDriver> state_drivers_;
    std::vector<void (*)(World&)> asset_upkeeps_;
    std::function<AppExit(App&)> runner_;
    std::optional<Duration> manual_step_;
    std::optional<std::chrono::steady_clock::time_point> last_frame_;
    std::optional<AppExit> exit_;
    std::uint64_t exit_cursor_ = 0;
    std::uint64_t run_id_ = 0;
    bool started_ = false;
    bool fixed_ran_ = false;
};

}  // namespace engine
