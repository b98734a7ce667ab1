// Hierarchy components: Parent (the link up) and Children (the ordered list down). Maintained by
// World::add_child / despawn and the commands' with_children / add_child; game code reads them.
#pragma once

#include "engine/ecs/entity.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace engine {

struct Parent {
    Entity entity;
    Entity get() const { return entity; }
    bool operator==(const Parent&) const = default;
};

struct Children {
    std::vector<Entity> entities;  // in the order they were added
    auto begin() const { return entities.begin(); }
    auto end() const { return entities.end(); }
    std::size_t size() const { return entities.size(); }
    bool empty() const { return entities.empty(); }
    Entity operator[](std::size_t i) const { return entities[i]; }
    bool contains(Entity e) const { return std::find(entities.begin(), entities.end(), e) != entities.end(); }
    bool operator==(const Children&) const = default;
};

}  // namespace engine
