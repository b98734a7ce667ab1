// engine::Commands: deferred world changes, applied in the order queued at the end of the stage
// (and between chained systems, after each fixed step, after each observer run).
//
//   Entity e = commands.spawn(Position{}, Name{"Ship 17"});          // the id exists at once
//   commands.entity(e).insert(Sprite{}).remove<Velocity>();
//   commands.entity(panel).with_children([&](ChildBuilder& b) { b.spawn(Label{"OK"}); });
//   commands.entity(e).despawn();   // with its descendants; a dead entity is skipped with a warning
//   commands.insert_resource(Theme{}); commands.remove_resource<Timer>(); commands.trigger(e, Ev{});
//   commands.queue([](World& w) { ... });                           // any closure over the world
#pragma once

#include "engine/ecs/world.hpp"

#include <tuple>
#include <type_traits>
#include <utility>

namespace engine {

class ChildBuilder;
class EntityCommands;

class Commands {
public:
    Commands(World& world, detail::CommandQueue& queue) : world_(&world), queue_(&queue) {}

    // Spawns an entity with these components (or bundles); the id is reserved now.
    template <class... C>
    EntityCommands spawn(C&&... components);
    // Commands for an existing (or reserved) entity.
    EntityCommands entity(Entity e);

    template <class T>
    void insert_resource(T value) {
        queue([v = std::move(value)](World& w) mutable { w.insert_resource(std::move(v)); });
    }
    template <class T>
    void init_resource() {
        queue([](World& w) { w.init_resource<T>(); });
    }
    template <class T>
    void remove_resource() {
        queue([](World& w) { w.remove_resource<T>(); });
    }
    template <class T>
    void write_message(T value) {
        queue([v = std::move(value)](World& w) mutable { w.write_message(std::move(v)); });
    }
    // Triggers an entity event when applied; a dead target is dropped silently.
    template <class E>
    void trigger(Entity target, E event) {
        queue([target, ev = std::move(event)](World& w) mutable { w.trigger(target, std::move(ev)); });
    }
    template <class F>
    void queue(F&& f) {
        queue_->push(std::forward<F>(f));
    }
    World& world() const { return *world_; }

private:
    World* world_;
    detail::CommandQueue* queue_;
};

namespace detail {
void warn_dead_entity(std::string_view action, Entity e);
}

class EntityCommands {
public:
    EntityCommands(Commands commands, Entity e) : commands_(commands), e_(e) {}
    Entity id() const { return e_; }
    operator Entity() const { return e_; }  // NOLINT: `Entity e = commands.spawn(...);`

    template <class... C>
    EntityCommands& insert(C&&... components) {
        commands_.queue([e = e_, parts = std::tuple<std::decay_t<C>...>(std::forward<C>(components)...)](
                            World& w) mutable {
            if (!std::apply([&](auto&... p) { return w.insert(e, std::move(p)...); }, parts))
                detail::warn_dead_entity("insert into", e);
        });
        return *this;
    }
    template <class... T>
        requires(!(detail::kHierarchyLink<T> || ...))
    EntityCommands& remove() {
        commands_.queue([e = e_](World& w) {
            if (!w.alive(e)) return detail::warn_dead_entity("remove from", e);
            w.remove<T...>(e);
        });
        return *this;
    }
    // Despawns the entity and its descendants.
    void despawn() {
        commands_.queue([e = e_](World& w) {
            if (!w.despawn(e)) detail::warn_dead_entity("despawn", e);
        });
    }
    EntityCommands& despawn_descendants() {
        commands_.queue([e = e_](World& w) { w.despawn_descendants(e); });
        return *this;
    }
    EntityCommands& add_child(Entity child) {
        commands_.queue([e = e_, child](World& w) { w.add_child(e, child); });
        return *this;
    }
    EntityCommands& set_parent(Entity parent) {
        commands_.queue([e = e_, parent](World& w) { w.add_child(parent, e); });
        return *this;
    }
    EntityCommands& remove_parent() {
        commands_.queue([e = e_](World& w) { w.remove_parent(e); });
        return *this;
    }
    // Spawns children (in call order, after any existing ones) through a builder.
    template <class F>
    EntityCommands& with_children(F&& f);
    // Attaches an observer (a function taking On<E> first, then system parameters).
    template <class F>
    EntityCommands& observe(F&& observer) {
        commands_.queue([e = e_, o = std::decay_t<F>(std::forward<F>(observer))](World& w) mutable {
            w.observe(e, std::move(o));
        });
        return *this;
    }
    // Attaches observers made once by shared_observer and shared by many entities.
    EntityCommands& observe_shared(SharedObservers observers) {
        commands_.queue([e = e_, o = std::move(observers)](World& w) { w.observe_shared(e, *o); });
        return *this;
    }
    Commands& commands() { return commands_; }

private:
    Commands commands_;
    Entity e_;
};

// Spawns children of one parent.
class ChildBuilder {
public:
    ChildBuilder(Commands commands, Entity parent) : commands_(commands), parent_(parent) {}
    template <class... C>
    EntityCommands spawn(C&&... components) {
        EntityCommands child = commands_.spawn(std::forward<C>(components)...);
        commands_.queue([p = parent_, c = child.id()](World& w) { w.add_child(p, c); });
        return child;
    }
    Entity parent_entity() const { return parent_; }
    Commands& commands() { return commands_; }

private:
    Commands commands_;
    Entity parent_;
};

template <class... C>
EntityCommands Commands::spawn(C&&... components) {
    Entity e = world_->reserve_entity();
    queue([e, parts = std::tuple<std::decay_t<C>...>(std::forward<C>(components)...)](World& w) mutable {
        w.spawn_reserved(e);
        std::apply([&](auto&... p) { w.insert(e, std::move(p)...); }, parts);
    });
    return EntityCommands(*this, e);
}

inline EntityCommands Commands::entity(Entity e) { return EntityCommands(*this, e); }

template <class F>
EntityCommands& EntityCommands::with_children(F&& f) {
    ChildBuilder builder(commands_, e_);
    f(builder);
    return *this;
}

}  // namespace engine
