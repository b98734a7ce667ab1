// engine::World: all entities, components and resources, with change ticks. Systems reach it
// through their parameters; exclusive systems and tests use it directly (changes apply at once).
//
//   Entity e = world.spawn(Position{}, Velocity{1, 0});   // or a std::tuple bundle
//   world.insert(e, Name{"Ship 17"});  world.remove<Velocity>(e);  world.despawn(e);  // recursive
//   if (const Position* p = world.get<Position>(e)) ...;  world.get_mut<Position>(e)->x = 1;
//   world.insert_resource(Lobbies{});  world.resource<Lobbies>();  world.remove_resource<Lobbies>();
// Every access through a dead or stale id finds nothing and changes nothing.
#pragma once

#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/message.hpp"
#include "engine/ecs/storage.hpp"
#include "engine/log/log.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <type_traits>
#include <vector>

namespace engine {

class World;
template <class... Terms>
class Query;

// Bundles: spawn and insert take components and std::tuples of components (nested freely).
template <class... C>
constexpr auto bundle(C&&... components) {
    return std::tuple<std::decay_t<C>...>(std::forward<C>(components)...);
}

namespace detail {

template <class T>
struct IsTuple : std::false_type {};
template <class... T>
struct IsTuple<std::tuple<T...>> : std::true_type {};

// An observer attached to an entity; runs with a pointer to its On<E>.
class ObserverBase {
public:
    virtual ~ObserverBase() = default;
    virtual void run(World& world, void* on) = 0;
};

struct EntityObservers {
    struct Entry {
        std::size_t event_type;
        std::shared_ptr<ObserverBase> observer;
    };
    std::vector<Entry> entries;
};

}  // namespace detail

// One observer that many entities share: attaching it allocates nothing of its own, and it is
// destroyed with the last entity that holds it. Its system state (change ticks, Local values,
// message cursors) is shared too, so it suits observers that act on the event's target alone.
// Made by shared_observer (observer.hpp).
struct SharedObserver {
    std::size_t event_type = 0;
    std::shared_ptr<detail::ObserverBase> observer;
};
using SharedObservers = std::shared_ptr<const std::vector<SharedObserver>>;

namespace detail {

struct ResourceBase {
    virtual ~ResourceBase() = default;
};
template <class T>
struct ResourceBox final : ResourceBase {
    explicit ResourceBox(T&& v) : value(std::move(v)) {}
    T value;
};

inline constexpr std::string_view kLogTarget = "engine::ecs";

// Parent and Children are kept consistent by the world alone: game code reads them and links or
// unlinks through add_child, remove_parent, despawn and despawn_descendants.
template <class T>
inline constexpr bool kHierarchyLink = std::is_same_v<T, Parent> || std::is_same_v<T, Children>;

}  // namespace detail

class World {
public:
    World() = default;
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    ~World();

    // ---- entities
    template <class... C>
    Entity spawn(C&&... components) {
        Entity e = reserve_entity();
        materialize(e);
        (insert_one(e, std::forward<C>(components)), ...);
        return e;
    }
    // An id for an entity that exists only once spawn_reserved() runs (commands use this).
    Entity reserve_entity();
    // Makes a reserved id alive; false when it is not a reserved id.
    bool spawn_reserved(Entity e);
    bool alive(Entity e) const {
        return e.index < generations_.size() && generations_[e.index] == e.generation && states_[e.index] == kAlive;
    }
    // The current generation at an index (of the alive entity there, if any).
    std::uint32_t generation_of(std::uint32_t index) const { return generations_[index]; }
    // Despawns the entity and all its descendants; false when it was not alive.
    bool despawn(Entity e);
    // Despawns all descendants and keeps the entity.
    void despawn_descendants(Entity e);
    std::size_t entity_count() const { return alive_count_; }

    // ---- components
    // Inserts or replaces; false when the entity is not alive.
    template <class... C>
    bool insert(Entity e, C&&... components) {
        if (!alive(e)) return false;
        (insert_one(e, std::forward<C>(components)), ...);
        return true;
    }
    // Removes and returns the component; nothing when absent or dead. Parent and Children are
    // unlinked through remove_parent / despawn_descendants instead.
    template <class T>
        requires(!detail::kHierarchyLink<T>)
    std::optional<T> take(Entity e) {
        return take_raw<T>(e);
    }
    template <class... T>
        requires(!(detail::kHierarchyLink<T> || ...))
    void remove(Entity e) {
        (take_raw<T>(e), ...);
    }
    template <class T>
    bool has(Entity e) const {
        auto* s = storage_if<T>();
        return s && alive(e) && s->contains(e.index);
    }
    template <class T>
    const T* get(Entity e) const {
        return const_cast<World*>(this)->get_unmarked<T>(e);
    }
    // Mutable access; marks the component changed. Parent and Children are read-only.
    template <class T>
        requires(!detail::kHierarchyLink<T>)
    T* get_mut(Entity e) {
        return get_mut_raw<T>(e);
    }
    template <class T>
    std::optional<ComponentTicks> component_ticks(Entity e) const {
        auto* s = storage_if<T>();
        if (!s || !alive(e)) return std::nullopt;
        auto row = s->find(e.index);
        if (row == detail::StorageBase::npos) return std::nullopt;
        return s->ticks(row, change_tick_);
    }

    // ---- hierarchy
    // Appends child to parent's Children (moving it from an earlier parent); false when either is
    // dead or the link would make a cycle.
    bool add_child(Entity parent, Entity child);
    void remove_parent(Entity child);
    Entity parent(Entity e) const {
        auto* p = get<Parent>(e);
        return p ? p->entity : Entity::null();
    }
    std::span<const Entity> children(Entity e) const {
        auto* c = get<Children>(e);
        return c ? std::span<const Entity>(c->entities) : std::span<const Entity>();
    }

    // ---- resources
    // Inserts or replaces: added when absent, changed otherwise.
    template <class T>
    void insert_resource(T value) {
        auto& slot = resource_slot(detail::type_id<T>());
        if (slot.box) {
            static_cast<detail::ResourceBox<T>*>(slot.box.get())->value = std::move(value);
            slot.ticks.changed = detail::store_tick(change_tick_);
        } else {
            slot.box = std::make_unique<detail::ResourceBox<T>>(std::move(value));
            slot.ticks = {detail::store_tick(change_tick_), detail::store_tick(change_tick_)};
        }
    }
    // Creates a default value only when absent.
    template <class T>
    T& init_resource() {
        if (!has_resource<T>()) insert_resource(T{});
        return *get_resource_mut_unmarked<T>();
    }
    template <class T>
    std::optional<T> remove_resource() {
        auto id = detail::type_id<T>();
        if (id >= resources_.size() || !resources_[id].box) return std::nullopt;
        std::optional<T> out(std::move(static_cast<detail::ResourceBox<T>*>(resources_[id].box.get())->value));
        resources_[id].box.reset();
        return out;
    }
    template <class T>
    bool has_resource() const {
        return get_resource<T>() != nullptr;
    }
    template <class T>
    const T* get_resource() const {
        return const_cast<World*>(this)->get_resource_mut_unmarked<T>();
    }
    // Mutable access; marks the resource changed.
    template <class T>
    T* get_resource_mut() {
        auto id = detail::type_id<T>();
        T* r = get_resource_mut_unmarked<T>();
        if (r) resources_[id].ticks.changed = detail::store_tick(change_tick_);
        return r;
    }
    // The resource, or a fatal stop naming its type.
    template <class T>
    const T& resource() const {
        if (auto* r = get_resource<T>()) return *r;
        missing_resource(type_name<T>());
    }
    template <class T>
    T& resource_mut() {
        if (auto* r = get_resource_mut<T>()) return *r;
        missing_resource(type_name<T>());
    }

    // ---- messages
    // Registers a message type (again: no effect).
    template <class T>
    void add_message() {
        if (has_resource<Messages<T>>()) return;
        insert_resource(Messages<T>{});
        message_updaters_.push_back([](World& w) { w.get_resource_mut_unmarked<Messages<T>>()->update(); });
    }
    template <class T>
    void write_message(T value) {
        messages<T>().write(std::move(value));
    }
    // The queue of a registered type, or a fatal stop naming it.
    template <class T>
    Messages<T>& messages() {
        if (auto* m = get_resource_mut_unmarked<Messages<T>>()) return *m;
        fatal_unregistered_message(type_name<T>());
    }
    // Drops the older buffer of every queue.
    void update_messages() {
        for (auto& f : message_updaters_) f(*this);
    }

    // ---- observers (defined in observer.hpp)
    template <class F>
    void observe(Entity e, F&& observer);
    // Attaches shared observers, in their order, after the entity's other observers.
    void observe_shared(Entity e, const std::vector<SharedObserver>& observers);
    // Runs the observers of `target` (and, for a propagating event, of its ancestors) now; a dead
    // target is ignored.
    template <class E>
    void trigger(Entity target, E event);

    // A query over the world as it stands (Added/Changed: since the world's start), for exclusive
    // systems and tests (defined in query.hpp).
    template <class... Terms>
    Query<Terms...> query();

    // ---- change ticks
    Tick change_tick() const { return change_tick_; }
    Tick increment_change_tick() {
        const Tick previous = change_tick_++;
        if ((change_tick_ & (detail::kTickCheckPeriod - 1)) == 0) clamp_ticks();
        return previous;
    }
    // Moves the tick on by n at once, as n system runs would (long sessions in tests).
    void skip_change_ticks(Tick n);

    // ---- internal access for queries and parameters
    template <class T>
    detail::ComponentStorage<T>* storage_if() const {
        auto id = detail::type_id<T>();
        return id < storages_.size() ? static_cast<detail::ComponentStorage<T>*>(storages_[id].get()) : nullptr;
    }
    template <class T>
    detail::ComponentStorage<T>& storage() {
        auto id = detail::type_id<T>();
        if (id >= storages_.size()) storages_.resize(id + 1);
        if (!storages_[id]) {
            storages_[id] = std::make_unique<detail::ComponentStorage<T>>(4 * id);
            storage_list_.push_back(storages_[id].get());
        }
        return *static_cast<detail::ComponentStorage<T>*>(storages_[id].get());
    }
    template <class T>
    T* get_resource_mut_unmarked() {
        auto id = detail::type_id<T>();
        if (id >= resources_.size() || !resources_[id].box) return nullptr;
        return &static_cast<detail::ResourceBox<T>*>(resources_[id].box.get())->value;
    }
    template <class T>
    std::optional<ComponentTicks> resource_ticks() const {
        auto id = detail::type_id<T>();
        if (id >= resources_.size() || !resources_[id].box) return std::nullopt;
        return resources_[id].ticks.widen(change_tick_);
    }
    template <class T>
    detail::StoredTicks* stored_resource_ticks() {
        auto id = detail::type_id<T>();
        if (id >= resources_.size() || !resources_[id].box) return nullptr;
        return &resources_[id].ticks;
    }
    // Alive entities, by index (each alive index once; the generation is current).
    template <class F>
    void for_each_entity(F&& f) const {
        for (std::uint32_t i = 0; i < states_.size(); ++i)
            if (states_[i] == kAlive) f(Entity{i, generations_[i]});
    }
    // How many leading rows of two storages hold the same entities (cached per layout).
    std::size_t aligned_prefix(const detail::StorageBase* a, const detail::StorageBase* b) const;
    [[noreturn]] static void missing_resource(std::string_view type);
    [[noreturn]] static void fatal_unregistered_message(std::string_view type);

private:
    enum EntityState : std::uint8_t { kFree, kReserved, kAlive };
    struct ResourceSlot {
        std::unique_ptr<detail::ResourceBase> box;
        detail::StoredTicks ticks;
    };

    template <class T>
    std::optional<T> take_raw(Entity e) {
        auto* s = storage_if<T>();
        std::optional<T> out;
        if (!s || !alive(e) || !s->erase(e.index, &out)) return std::nullopt;
        return out;
    }
    template <class T>
    T* get_mut_raw(Entity e) {
        auto* s = storage_if<T>();
        if (!s || !alive(e)) return nullptr;
        auto row = s->find(e.index);
        if (row == detail::StorageBase::npos) return nullptr;
        s->changed_data()[row] = detail::store_tick(change_tick_);
        return &s->at(row);
    }
    template <class T>
    T* get_unmarked(Entity e) {
        auto* s = storage_if<T>();
        if (!s || !alive(e)) return nullptr;
        auto row = s->find(e.index);
        return row == detail::StorageBase::npos ? nullptr : &s->at(row);
    }
    template <class C>
    void insert_one(Entity e, C&& component) {
        using T = std::decay_t<C>;
        if constexpr (detail::IsTuple<T>::value) {
            std::apply([&](auto&&... parts) { (insert_one(e, std::forward<decltype(parts)>(parts)), ...); },
                       std::forward<C>(component));
        } else {
            static_assert(!std::is_same_v<T, Parent> && !std::is_same_v<T, Children>,
                          "use add_child / with_children to link entities");
            T value(std::forward<C>(component));
            storage<T>().insert(e.index, std::move(value), change_tick_);
        }
    }
    template <class T>
    void insert_raw(Entity e, T value) {
        storage<T>().insert(e.index, std::move(value), change_tick_);
    }
    void materialize(Entity e);
    void clamp_ticks();
    void despawn_one(Entity e);
    void unlink_from_parent(Entity child);
    ResourceSlot& resource_slot(std::size_t id) {
        if (id >= resources_.size()) resources_.resize(id + 1);
        return resources_[id];
    }

    // Per entity index: 5 bytes. Which storages hold an entity is asked of the storages themselves
    // on despawn, so an entity owns no list of its own.
    detail::Column<std::uint32_t> generations_;
    detail::Column<EntityState> states_;
    std::vector<std::uint32_t> free_;
    std::size_t alive_count_ = 0;
    std::vector<std::unique_ptr<detail::StorageBase>> storages_;  // by type id
    std::vector<detail::StorageBase*> storage_list_;               // the same, without the gaps
    std::vector<ResourceSlot> resources_;
    std::vector<void (*)(World&)> message_updaters_;
    struct AlignedPair {
        const detail::StorageBase *a, *b;
        std::uint64_t version_a, version_b;
        std::size_t length;
    };
    mutable std::vector<AlignedPair> aligned_;
    Tick change_tick_ = 1;
};

}  // namespace engine
