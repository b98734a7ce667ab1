// Entity ids, enum reflection, handles and stores.
#include "engine/ecs/assets.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/ecs/name.hpp"
#include "engine/ecs/reflect.hpp"
#include "engine/ecs/type_name.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <unordered_set>

namespace sample {
enum class Mode { Playground, Tournament, Sandbox };
// The list wraps onto a second line, so the "Sandbox" name check below also covers an enumerator
// that follows a line break.
ENGINE_REFLECT_ENUM(Mode, Playground, Tournament,
                    Sandbox)
struct Mesh { int vertices = 0; };
}  // namespace sample

using namespace engine;
using sample::Mode;

TEST(Entity, NullOrderingAndHashing) {
    EXPECT_TRUE(Entity::null().is_null());
    // a and b differ only in the second number, which must be enough to make them unequal.
    Entity a{3, 0}, b{3, 1}, c{4, 0};
    EXPECT_NE(a, b);
    EXPECT_LT(a, c);
    // The second a is a duplicate, so four initialisers leave three elements.
    std::unordered_set<Entity> set{a, b, c, a};
    EXPECT_EQ(set.size(), 3u);
    EXPECT_EQ(fmt::format("{} {}", b, Entity::null()), "3v1 null");
}

TEST(Reflect, VariantNamesAndIndexes) {
    EXPECT_EQ(variant_name(Mode::Tournament), "Tournament");
    EXPECT_EQ(variant_name(Mode::Sandbox), "Sandbox");
    EXPECT_EQ(variant_index(Mode::Sandbox), 2u);
    EXPECT_EQ(variant_from_name<Mode>("Playground"), Mode::Playground);
    // Name lookup is case-sensitive, and a miss gives nullopt rather than a default variant.
    EXPECT_EQ(variant_from_name<Mode>("playground"), std::nullopt);
    EXPECT_EQ(variant_from_index<Mode>(1), Mode::Tournament);
    // Indexes run from 0 to 2 here, so 3 is the first one out of range.
    EXPECT_EQ(variant_from_index<Mode>(3), std::nullopt);
    EXPECT_EQ(variants<Mode>().size(), 3u);
    EXPECT_EQ(enum_type_name<Mode>(), "Mode");
    // 9 matches no enumerator; the name falls back to "?".
    EXPECT_EQ(variant_name(static_cast<Mode>(9)), "?");
    EXPECT_EQ(fmt::format("{}", Mode::Tournament), "Tournament");
    EXPECT_EQ(type_name<sample::Mesh>(), "sample::Mesh");
    EXPECT_EQ(fmt::format("{}", Name("UI Camera")), "UI Camera");
}

TEST(Assets, AddGetModifyRemoveWithEvents) {
    using Ev = AssetEvent<sample::Mesh>;
    Assets<sample::Mesh> meshes;
    Handle<sample::Mesh> h = meshes.add({3});
    ASSERT_NE(meshes.get(h), nullptr);
    EXPECT_EQ(meshes.get(h)->vertices, 3);
    meshes.get_mut(h)->vertices = 4;
    // upkeep returns the events gathered since the previous call, in order: the add, then the
    // get_mut. The get calls in between add none, so the next upkeep is empty.
    EXPECT_EQ(meshes.upkeep(), (std::vector<Ev>{{Ev::Kind::Added, h.id()}, {Ev::Kind::Modified, h.id()}}));
    EXPECT_EQ(meshes.get(h)->vertices, 4);  // reads mark nothing
    EXPECT_TRUE(meshes.upkeep().empty());
    // remove hands the value back at once, while its Removed event arrives with the next upkeep.
    EXPECT_EQ(meshes.remove(h)->vertices, 4);
    EXPECT_EQ(meshes.get(h), nullptr);
    EXPECT_EQ(meshes.upkeep(), (std::vector<Ev>{{Ev::Kind::Removed, h.id()}}));
    std::map<AssetId<sample::Mesh>, int> by_id{{h.id(), 1}};
    // The map is keyed by id, so this lookup also checks that a handle converts to its id.
    EXPECT_EQ(by_id.count(h), 1u);
}

TEST(Assets, FreedWhenTheLastStrongHandleGoesAndTheIdIsNeverReused) {
    Assets<sample::Mesh> meshes;
    Handle<sample::Mesh> first = meshes.add({1});
    AssetId<sample::Mesh> id = first.id();
    Handle<sample::Mesh> copy = first;
    first = {};
    // Besides showing that the copy keeps the mesh, this call drains the Added event; otherwise
    // the later batch would hold more than the one Removed event.
    meshes.upkeep();
    EXPECT_TRUE(meshes.contains(id));  // a copy still holds it
    copy = {};
    auto events = meshes.upkeep();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, AssetEvent<sample::Mesh>::Kind::Removed);
    EXPECT_FALSE(meshes.contains(id));
    Handle<sample::Mesh> next = meshes.add({2});
    // The slot index is used again, yet the whole id differs, so an old id cannot reach the mesh
    // now in that slot.
    EXPECT_EQ(next.id().index, id.index);
    EXPECT_NE(next.id(), id);
    EXPECT_EQ(meshes.get(id), nullptr);  // the stale id finds nothing
    EXPECT_EQ(meshes.get(next)->vertices, 2);
}

TEST(Assets, ReservedHandleIsFilledLater) {
    Assets<sample::Mesh> meshes;
    Handle<sample::Mesh> h = meshes.reserve_handle();
    // A reserved handle has an id but no value, so get returns null until insert fills it.
    EXPECT_EQ(meshes.get(h), nullptr);
    EXPECT_TRUE(meshes.insert(h, {7}));
    EXPECT_EQ(meshes.get(h)->vertices, 7);
    // Asking for a handle by id gives one equal to the original.
    EXPECT_EQ(meshes.handle(h.id()), h);
}
