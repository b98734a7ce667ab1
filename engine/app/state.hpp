// States: a current value of an enum S and a pending request, switched at StateTransition.
//
//   app.init_state(GameState::LoadingPass1);                    // entered at start
//   void go(NextState<GameState> next) { next.set(GameState::InLobby); }
//   void show(State<GameState> state) { if (state == GameState::Game) ... }
//   app.add_systems(OnEnter{GameState::InLobby}, spawn_ui);  app.add_systems(OnExit{...}, ...);
// A pending request runs OnExit(old), applies its commands, then OnEnter(new). The last request
// of a frame wins; a request for the current state does nothing.
#pragma once

#include "engine/ecs/system.hpp"

#include <memory>
#include <optional>

namespace engine {

// The current state (a resource; as a system parameter, a copy).
template <class S>
class State {
public:
    explicit State(S s) : current_(s) {}
    const S& get() const { return current_; }
    bool operator==(const S& s) const { return current_ == s; }

private:
    S current_;
};

// The pending request (a resource; as a system parameter, a handle to the same slot).
template <class S>
class NextState {
public:
    NextState() : slot_(std::make_shared<std::optional<S>>()) {}
    void set(S s) const { *slot_ = s; }
    std::optional<S> pending() const { return *slot_; }
    void reset() const { slot_->reset(); }
    std::optional<S> take() const { return std::exchange(*slot_, std::nullopt); }

private:
    std::shared_ptr<std::optional<S>> slot_;
};

// Written on every transition (the initial one has no `exited`).
template <class S>
struct StateTransitionEvent {
    std::optional<S> exited;
    std::optional<S> entered;
};

template <class S>
struct OnEnter {
    S state;
};
template <class S>
struct OnExit {
    S state;
};
template <class S>
OnEnter(S) -> OnEnter<S>;  // for compilers without aggregate deduction
template <class S>
OnExit(S) -> OnExit<S>;

template <class S>
struct SystemParam<State<S>> {
    struct State_ {};
    using State = State_;
    static engine::State<S> fetch(State&, SystemContext& c) {
        auto* s = c.world.get_resource<engine::State<S>>();
        if (!s) detail::missing_system_resource(c.system_name, type_name<engine::State<S>>());
        return *s;
    }
};

template <class S>
struct SystemParam<NextState<S>> {
    struct State {};
    static NextState<S> fetch(State&, SystemContext& c) {
        auto* s = c.world.get_resource<NextState<S>>();
        if (!s) detail::missing_system_resource(c.system_name, type_name<NextState<S>>());
        return *s;
    }
};

}  // namespace engine
