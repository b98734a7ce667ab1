#include "engine/ecs/world.hpp"

#include "engine/ecs/commands.hpp"
#include "engine/ecs/system.hpp"

#include <algorithm>
#include <atomic>

namespace engine {

namespace detail {

std::size_t next_type_id() {
    static std::atomic<std::size_t> next{0};
    return next++;
}

void* CommandQueue::allocate(std::size_t size, std::size_t align) {
    if (align > __STDCPP_DEFAULT_NEW_ALIGNMENT__ || size > kBlock / 4) {
        big_.push_back(std::make_unique<std::byte[]>(size + align));
        auto addr = reinterpret_cast<std::uintptr_t>(big_.back().get());
        return reinterpret_cast<void*>((addr + align - 1) / align * align);
    }
    used_ = (used_ + align - 1) / align * align;
    if (used_ + size > kBlock) {
        if (!spare_.empty()) {
            blocks_.push_back(std::move(spare_.back()));
            spare_.pop_back();
        } else {
            blocks_.push_back(std::make_unique<std::byte[]>(kBlock));
        }
        used_ = 0;
    }
    void* p = blocks_.back().get() + used_;
    used_ += size;
    return p;
}

void CommandQueue::apply(World& world) {
    while (!cmds_.empty()) {
        std::vector<Cmd> cmds;
        cmds.swap(cmds_);
        auto blocks = std::move(blocks_);
        auto big = std::move(big_);
        blocks_.clear();
        big_.clear();
        used_ = kBlock;
        struct Guard {
            std::vector<Cmd>& cmds;
            std::size_t next = 0;
            ~Guard() { destroy_from(cmds, next); }
        } guard{cmds};
        for (; guard.next < cmds.size();) {
            Cmd c = cmds[guard.next];
            c.run(c.payload, world);
            ++guard.next;
            c.destroy(c.payload);
        }
        cmds.clear();
        if (cmds_.empty()) cmds_.swap(cmds);  // keep the capacity
        for (auto& b : blocks)
            if (spare_.size() < 8) spare_.push_back(std::move(b));
    }
}

}  // namespace detail

World::~World() = default;

Entity World::reserve_entity() {
    std::uint32_t index;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
    } else {
        index = static_cast<std::uint32_t>(meta_.size());
        meta_.emplace_back();
    }
    meta_[index].reserved = true;
    return {index, meta_[index].generation};
}

bool World::spawn_reserved(Entity e) {
    if (e.index >= meta_.size()) return false;
    auto& m = meta_[e.index];
    if (m.generation != e.generation || !m.reserved || m.alive) return false;
    materialize(e);
    return true;
}

void World::materialize(Entity e) {
    auto& m = meta_[e.index];
    m.reserved = false;
    m.alive = true;
    ++alive_count_;
}

void World::forget_component(Entity e, std::size_t type) {
    auto& list = meta_[e.index].components;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] == type) {
            list[i] = list.back();
            list.pop_back();
            return;
        }
}

// Children go before their parent and the last child first: entities spawned as a tree sit in
// that order at the ends of the component arrays, so taking them back to front pops rows off the
// ends instead of moving the last row into every hole.
void World::despawn_one(Entity e) {
    if (auto* c = get<Children>(e)) {
        std::vector<Entity> kids = c->entities;
        for (auto k = kids.rbegin(); k != kids.rend(); ++k)
            if (alive(*k)) despawn_one(*k);
    }
    auto& m = meta_[e.index];
    for (auto t : m.components) storages_[t]->remove(e.index);
    m.components.clear();  // keeps its capacity for the next entity at this index
    m.alive = false;
    ++m.generation;
    free_.push_back(e.index);
    --alive_count_;
}

bool World::despawn(Entity e) {
    if (!alive(e)) return false;
    unlink_from_parent(e);
    despawn_one(e);
    return true;
}

void World::despawn_descendants(Entity e) {
    if (!alive(e)) return;
    auto kids = take_raw<Children>(e);
    if (!kids) return;
    for (auto k = kids->entities.rbegin(); k != kids->entities.rend(); ++k)
        if (alive(*k)) despawn_one(*k);
}

bool World::add_child(Entity parent, Entity child) {
    if (!alive(parent) || !alive(child) || parent == child) return false;
    for (Entity up = this->parent(parent); !up.is_null(); up = this->parent(up))
        if (up == child) return false;
    if (this->parent(child) == parent) {
        // Already a child: move it to the end, as a new child would be.
        auto& list = get_mut_raw<Children>(parent)->entities;
        std::erase(list, child);
        list.push_back(child);
        return true;
    }
    unlink_from_parent(child);
    insert_raw(child, Parent{parent});
    if (auto* c = get_mut_raw<Children>(parent))
        c->entities.push_back(child);
    else
        insert_raw(parent, Children{{child}});
    return true;
}

void World::remove_parent(Entity child) {
    if (alive(child)) unlink_from_parent(child);
}

void World::unlink_from_parent(Entity child) {
    auto* p = get<Parent>(child);
    if (!p) return;
    Entity parent = p->entity;
    if (auto* c = get_mut_raw<Children>(parent)) {
        std::erase(c->entities, child);
        if (c->entities.empty()) take_raw<Children>(parent);
    }
    take_raw<Parent>(child);
}

std::size_t World::aligned_prefix(const detail::StorageBase* a, const detail::StorageBase* b) const {
    if (a == b) return a->size();
    if (b < a) std::swap(a, b);
    auto it = std::find_if(aligned_.begin(), aligned_.end(), [&](const AlignedPair& p) { return p.a == a && p.b == b; });
    if (it != aligned_.end() && it->version_a == a->layout_version() && it->version_b == b->layout_version())
        return it->length;
    std::size_t n = std::min(a->size(), b->size()), i = 0;
    const Entity *da = a->dense_data(), *db = b->dense_data();
    while (i < n && da[i] == db[i]) ++i;
    AlignedPair entry{a, b, a->layout_version(), b->layout_version(), i};
    if (it != aligned_.end())
        *it = entry;
    else
        aligned_.push_back(entry);
    return i;
}

void World::missing_resource(std::string_view type) {
    log::fatal("Resource requested does not exist: {}", type);
}

void World::fatal_unregistered_message(std::string_view type) {
    log::fatal("Message type is not registered: {}", type);
}

}  // namespace engine

namespace engine::detail {

void warn_dead_entity(std::string_view action, Entity e) {
    log::warn(kLogTarget, "cannot {} entity {}: it does not exist", action, e);
}

void missing_system_resource(std::string_view system, std::string_view type) {
    log::fatal("Resource requested by {} does not exist: {}", system, type);
}

}  // namespace engine::detail
