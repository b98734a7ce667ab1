// Entity events and observers. An observer is a function whose first parameter is On<E>, followed
// by any system parameters; it is attached to one entity and runs when E is triggered on it.
//
//   struct Click { static constexpr bool propagate = true; };   // visits the ancestors too
//   void on_click(On<Click> click, Commands commands) {
//       if (click.original_target() == click.target()) ...;  click.stop_propagation();
//   }
//   commands.spawn(Button{}).observe(on_click);   world.trigger(e, Click{});  commands.trigger(e, Click{});
// Several observers may sit on one entity; they run in attach order, each followed by its commands.
// A propagating event then moves to the parent, until the root or stop_propagation().
#pragma once

#include "engine/ecs/system.hpp"

#include <memory>
#include <tuple>
#include <type_traits>

namespace engine {

// The event an observer runs for, with the observed entity and where the event started.
template <class E>
class On {
public:
    On(E& event, Entity target, Entity original, bool* stop)
        : event_(&event), target_(target), original_(original), stop_(stop) {}
    const E& event() const { return *event_; }
    E& event_mut() const { return *event_; }
    const E* operator->() const { return event_; }
    Entity target() const { return target_; }
    Entity original_target() const { return original_; }
    void stop_propagation() const { *stop_ = true; }

private:
    E* event_;
    Entity target_, original_;
    bool* stop_;
};

template <class E>
struct SystemParam<On<E>> {
    struct State {};
    static On<E>& fetch(State&, SystemContext& c) { return *static_cast<On<E>*>(c.event); }
};

template <class E>
struct SafeBesideWorld<On<E>> : std::true_type {};

template <class E>
concept PropagatingEvent = requires { requires E::propagate; };

namespace detail {

template <class T>
struct OnEvent {};
template <class E>
struct OnEvent<On<E>> {
    using type = E;
};

template <class Params>
struct EventOfParams;
template <class First, class... Rest>
struct EventOfParams<std::tuple<First, Rest...>> {
    using type = typename OnEvent<std::remove_cvref_t<First>>::type;
};

template <class F>
using EventOf = typename EventOfParams<typename SignatureOf<F>::Params>::type;

class FunctionObserver final : public ObserverBase {
public:
    explicit FunctionObserver(std::unique_ptr<SystemBase<void>> system) : system_(std::move(system)) {}
    void run(World& world, void* on) override {
        if (running_) {
            // A nested trigger of this observer applies its own commands only; the outer run's
            // are applied when the outer run returns.
            CommandQueue nested;
            system_->run(world, nested, on);
            nested.apply(world);
            return;
        }
        running_ = true;
        struct Reset {
            bool& flag;
            ~Reset() { flag = false; }
        } reset{running_};
        system_->run(world, queue_, on);
        queue_.apply(world);
    }

private:
    std::unique_ptr<SystemBase<void>> system_;
    CommandQueue queue_;
    bool running_ = false;
};

}  // namespace detail

template <class F>
void World::observe(Entity e, F&& observer) {
    using Fn = std::decay_t<F>;
    using E = detail::EventOf<Fn>;
    if (!alive(e)) {
        log::warn(detail::kLogTarget, "cannot observe entity {}: it does not exist", e);
        return;
    }
    auto o = std::make_shared<detail::FunctionObserver>(detail::make_system<void>(std::forward<F>(observer)));
    detail::EntityObservers::Entry entry{detail::type_id<E>(), std::move(o)};
    if (auto* list = get_mut<detail::EntityObservers>(e))
        list->entries.push_back(std::move(entry));
    else
        insert_raw(e, detail::EntityObservers{{std::move(entry)}});
}

inline void World::observe_shared(Entity e, const std::vector<SharedObserver>& observers) {
    if (!alive(e)) {
        log::warn(detail::kLogTarget, "cannot observe entity {}: it does not exist", e);
        return;
    }
    auto* list = get_mut<detail::EntityObservers>(e);
    if (!list) {
        insert_raw(e, detail::EntityObservers{});
        list = get_mut<detail::EntityObservers>(e);
    }
    list->entries.reserve(list->entries.size() + observers.size());
    for (const SharedObserver& o : observers) list->entries.push_back({o.event_type, o.observer});
}

// An observer to attach to many entities with observe_shared (see SharedObserver).
template <class F>
SharedObserver shared_observer(F&& observer) {
    using Fn = std::decay_t<F>;
    using E = detail::EventOf<Fn>;
    return {detail::type_id<E>(),
            std::make_shared<detail::FunctionObserver>(detail::make_system<void>(std::forward<F>(observer)))};
}

template <class E>
void World::trigger(Entity target, E event) {
    if (!alive(target)) return;
    bool stop = false;
    const std::size_t type = detail::type_id<E>();
    for (Entity current = target; alive(current);) {
        if (auto* list = get<detail::EntityObservers>(current)) {
            // A copy: observers may attach, detach or despawn while running.
            std::vector<std::shared_ptr<detail::ObserverBase>> matching;
            for (auto& entry : list->entries)
                if (entry.event_type == type) matching.push_back(entry.observer);
            for (auto& o : matching) {
                if (!alive(current)) break;  // an earlier observer despawned it
                On<E> on(event, current, target, &stop);
                o->run(*this, &on);
            }
        }
        if constexpr (!PropagatingEvent<E>) break;
        if (stop) break;
        current = parent(current);
    }
}

}  // namespace engine
