// The engine's entity-component-system core: include this one header.
//
// World (world.hpp)       entities (index + generation), per-type component storage (sparse sets
//                         with added/changed ticks), resources, hierarchy, messages, observers.
// Systems (system.hpp)    plain functions; parameters are deduced from the signature: Commands,
//                         Res/ResMut/OptRes/OptResMut, Query<...>, MessageReader/MessageWriter,
//                         Local<T>, World&, SystemTicks, and from engine/app: State<S>, NextState<S>.
//                         World& takes only Commands, Local<T>, On<E> and SystemTicks beside it.
// Commands (commands.hpp) deferred changes; spawn() returns the reserved Entity at once.
// Query (query.hpp)       Entity, const T, Mut<T>, Opt<...>; With, Without, Added, Changed, Or.
// Mut<T>, ResMut<T>       `->` and `*` read; get_mut(), set(), set_if_neq() write and mark changed.
// Messages (message.hpp)  double-buffered queues; one cursor per reader.
// Observers (observer.hpp) On<E> first, then system parameters; `static constexpr bool propagate`
//                         in E sends it up the Parent links.
// Also: Entity, Name, Parent/Children, Handle<T>/Assets<T>, enum reflection (reflect.hpp).
//
// Storage: one sparse set per component type (dense arrays of entities, values and ticks). A
// query walks the smallest storage among its required components; rows that hold the same
// entity in every required storage (the usual case when entities get their components together)
// are taken without look-ups, others are looked up. Iteration order is the storage's row order.
//
// Change detection: the world counts a tick per system run. A component is "added" when inserted
// on an entity that lacked it (an added one also counts as changed) and "changed" by any insert
// or mutable access. Added<T>/Changed<T>/is_changed() compare with the system's previous run, so
// a system never sees its own writes on its next run, and its first run sees everything.
//
// Differences from the design sketch (engine-api.md) and points it leaves open:
// - commands.spawn(...) returns EntityCommands, which converts to Entity (`Entity e = commands.spawn(..)`
//   and `commands.spawn(..).observe(f)` both work); bundles are std::tuple (engine::bundle(a, b)).
// - Parent holds `entity`, Children holds `entities` (ordered); link entities only with
//   add_child / with_children / set_parent and unlink with remove_parent / despawn /
//   despawn_descendants (inserting, taking, removing or writing Parent or Children directly,
//   Mut<Parent> and Mut<Children> in queries included, does not compile).
// - Opt<const T> gives const T*; Opt<Mut<T>> gives a Mut<T> that tests false when absent.
// - q.single() returns Single<Row>: `if (auto row = q.single()) ... else row.error()` (None, Several).
// - world.query<Terms...>() reads the world directly (exclusive systems, tests).
// - Events propagate when the event type declares `static constexpr bool propagate = true;`.
// - NextState<S> as a parameter is a handle to the pending slot (next.set(s)); ResMut<NextState<S>>
//   works too (next->set(s)).
// - To negate or combine a plain function condition, wrap it first: !Condition(f).
// - Write engine::testing::headless_app() qualified: `testing::` alone is ambiguous with
//   GoogleTest's namespace under `using namespace engine;`.
#pragma once

#include "engine/ecs/assets.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/message.hpp"
#include "engine/ecs/name.hpp"
#include "engine/ecs/observer.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/reflect.hpp"
#include "engine/ecs/system.hpp"
#include "engine/ecs/world.hpp"
