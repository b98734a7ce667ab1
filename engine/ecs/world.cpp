/*
 * Implements entity lifecycles, parent/child links, change-tick upkeep, the paged index from
 * entity to component row, and the deferred command queue. An entity index goes from free to
 * reserved to alive and back to free, and its generation rises at despawn so that older ids stop
 * matching. Links are stored as Parent and Children components, and the functions here change both
 * sides together. Command payloads sit in block memory until apply runs them against the world.
 */
#include "engine/ecs/world.hpp"

#include "engine/ecs/commands.hpp"
#include "engine/ecs/system.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <new>

namespace engine {

namespace detail {

std::size_t next_type_id() {
    static std::atomic<std::size_t> next{0};
    return next++;
}

void* map_block(std::size_t bytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
}

void unmap_block(void* p, std::size_t bytes) { ::munmap(p, bytes); }

// Turns a run page into an array page. In a run, offsets lo to hi - 1 map to base + offset; in an
// array, base instead counts the filled rows, so the loop must read it before it is overwritten.
void SparseIndex::make_array(Page& p) {
    auto* rows = new std::uint32_t[kPageSize];
    std::fill(rows, rows + kPageSize, npos);
    for (std::uint32_t off = p.lo; off < p.hi; ++off) rows[off] = p.base + off;
    p.base = static_cast<std::uint32_t>(p.hi - p.lo);
    p.rows = rows;
    ++array_pages_;
}

// Keeps a page as a run while new rows extend either end in step. Offset 5 at row 10 gives lo 5,
// hi 6, base 5; offset 6 at row 11 matches base + 6 and only raises hi to 7. Offset 6 at row 20
// would convert the page to an array.
void SparseIndex::set_slow(std::uint32_t index, std::uint32_t row) {
    const std::size_t page = index >> kPageBits;
    if (page >= pages_.size()) pages_.resize(page + 1);
    Page& p = pages_[page];
    const std::uint32_t off = index & kPageMask;
    if (!p.rows) {
        if (p.lo == p.hi) {
            p.lo = static_cast<std::uint16_t>(off);
            p.hi = static_cast<std::uint16_t>(off + 1);
            p.base = row - off;
            return;
        }
        if (row == p.base + off) {
            if (off == p.hi) {
                ++p.hi;
                return;
            }
            if (off + 1 == p.lo) {
                --p.lo;
                return;
            }
            if (off >= p.lo && off < p.hi) return;
        }
        make_array(p);
    }
    if (p.rows[off] == npos) ++p.base;
    p.rows[off] = row;
}

void SparseIndex::clear(std::uint32_t index) {
    const std::size_t page = index >> kPageBits;
    if (page >= pages_.size()) return;
    Page& p = pages_[page];
    const std::uint32_t off = index & kPageMask;
    if (!p.rows) {
        if (off < p.lo || off >= p.hi) return;
        // Testing the upper end first also catches a run of one, which resets the page; the
        // lower-end case below then has at least two entries and cannot empty it.
        if (off + 1 == p.hi) {
            --p.hi;
            if (p.lo == p.hi) p = Page{};
            return;
        }
        if (off == p.lo) {
            ++p.lo;
            return;
        }
        make_array(p);
    }
    if (p.rows[off] == npos) return;
    p.rows[off] = npos;
    if (--p.base == 0) {
        delete[] p.rows;
        p = Page{};
        --array_pages_;
    }
}

// Large or over-aligned payloads get an allocation of their own, with align extra bytes so the
// rounded-up address still fits. The rest are packed into the last block: with used_ at 13 and
// align 8, the payload starts at 16.
void* CommandQueue::allocate(std::size_t size, std::size_t align) {
    if (align > __STDCPP_DEFAULT_NEW_ALIGNMENT__ || size > kBlock / 4) {
        big_.push_back(std::make_unique<std::byte[]>(size + align));
        auto addr = reinterpret_cast<std::uintptr_t>(big_.back().get());
        return reinterpret_cast<void*>((addr + align - 1) / align * align);
    }
    used_ = (used_ + align - 1) / align * align;
    if (blocks_.empty() || used_ + size > blocks_.back().size()) {
        // Every 4 blocks the size doubles, up to 4 MiB: a queue of a million commands needs a few
        // dozen blocks, a frame's queue one.
        const std::size_t grown = kBlock << std::min<std::size_t>(blocks_.size() / 4, 8);
        if (!spare_.empty()) {
            blocks_.push_back(std::move(spare_.back()));
            spare_.pop_back();
        } else {
            blocks_.emplace_back(grown);
        }
        used_ = 0;
    }
    void* p = blocks_.back().data() + used_;
    used_ += size;
    return p;
}

// Running a command may queue more, so each pass moves the queue and its memory into locals and
// leaves the members free for new commands; passes repeat until nothing is queued.
void CommandQueue::apply(World& world) {
    while (!cmds_.empty()) {
        Cmds cmds;
        cmds.swap(cmds_);
        auto blocks = std::move(blocks_);
        auto big = std::move(big_);
        blocks_.clear();
        big_.clear();
        used_ = 0;
        // Destroys the remaining payloads if a command throws. It is declared after blocks and
        // big, so it runs before the memory holding those payloads goes away.
        struct Guard {
            Cmds& cmds;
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
        // Keep the capacity for the next frame, unless a bulk spawn left it far above a frame's need.
        if (cmds_.empty() && cmds.capacity() <= kKeptCommands) cmds_.swap(cmds);
        std::size_t kept = 0;
        for (auto& b : spare_) kept += b.size();
        for (auto& b : blocks)
            if (kept + b.size() <= kSpareBytes) {
                kept += b.size();
                spare_.push_back(std::move(b));
            }
    }
}

}  // namespace detail

World::~World() = default;

// The index freed last is reused first, with the generation despawn_one already raised: {3, 0}
// comes back as {3, 1}. A reserved id is not alive yet, so component access through it finds
// nothing.
Entity World::reserve_entity() {
    std::uint32_t index;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
    } else {
        index = static_cast<std::uint32_t>(generations_.size());
        generations_.push_back(0);
        states_.push_back(kFree);
    }
    states_[index] = kReserved;
    return {index, generations_[index]};
}

bool World::spawn_reserved(Entity e) {
    if (e.index >= generations_.size()) return false;
    if (generations_[e.index] != e.generation || states_[e.index] != kReserved) return false;
    materialize(e);
    return true;
}

void World::materialize(Entity e) {
    states_[e.index] = kAlive;
    ++alive_count_;
}

void World::clamp_ticks() {
    for (auto* s : storage_list_) s->clamp_ticks(change_tick_);
    for (auto& r : resources_) {
        r.ticks.added = detail::clamp_tick(r.ticks.added, change_tick_);
        r.ticks.changed = detail::clamp_tick(r.ticks.changed, change_tick_);
    }
}

void World::skip_change_ticks(Tick n) {
    while (n > 0) {
        // Distance to the next multiple of the period, never zero, so no check is jumped over.
        // Were the period 8, tick 5 with n = 10 would step 3 to tick 8, clamp, then step 7 to 15.
        const Tick to_check = detail::kTickCheckPeriod - (change_tick_ & (detail::kTickCheckPeriod - 1));
        const Tick step = std::min(n, to_check);
        change_tick_ += step;
        n -= step;
        if ((change_tick_ & (detail::kTickCheckPeriod - 1)) == 0) clamp_ticks();
    }
}

// Children go before their parent and the last child first: entities spawned as a tree sit in
// that order at the ends of the component arrays, so taking them back to front pops rows off the
// ends instead of moving the last row into every hole.
void World::despawn_one(Entity e) {
    if (auto* c = get<Children>(e)) {
        // Copied because despawning a child removes component rows, which can move or free the
        // list c points to.
        std::vector<Entity> kids = c->entities;
        for (auto k = kids.rbegin(); k != kids.rend(); ++k)
            if (alive(*k)) despawn_one(*k);
    }
    for (auto* s : storage_list_) {
        const std::uint32_t row = s->sparse().get(e.index);
        if (row != detail::StorageBase::npos) s->remove_row(e.index, row);
    }
    states_[e.index] = kFree;
    // alive() rejects copies of the old id from here on, even once the index is reused.
    ++generations_[e.index];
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
    // Taking the list first removes Children from e and leaves a local list that row moves cannot
    // disturb.
    auto kids = take_raw<Children>(e);
    if (!kids) return;
    for (auto k = kids->entities.rbegin(); k != kids->entities.rend(); ++k)
        if (alive(*k)) despawn_one(*k);
}

bool World::add_child(Entity parent, Entity child) {
    if (!alive(parent) || !alive(child) || parent == child) return false;
    // Refuses a link to an ancestor before anything changes: with A over B over C, add_child(C, A)
    // climbs from C to B to A and returns false.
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
        // An entity that loses its last child also loses its Children component.
        if (c->entities.empty()) take_raw<Children>(parent);
    }
    take_raw<Parent>(child);
}

// Ordering the pointers lets (a, b) and (b, a) share one cache entry, which holds until either
// layout version changes. Index lists 4, 7, 9 and 4, 7, 2 give 2.
std::size_t World::aligned_prefix(const detail::StorageBase* a, const detail::StorageBase* b) const {
    if (a == b) return a->size();
    if (b < a) std::swap(a, b);
    auto it = std::find_if(aligned_.begin(), aligned_.end(), [&](const AlignedPair& p) { return p.a == a && p.b == b; });
    if (it != aligned_.end() && it->version_a == a->layout_version() && it->version_b == b->layout_version())
        return it->length;
    std::size_t n = std::min(a->size(), b->size()), i = 0;
    const std::uint32_t *da = a->indices(), *db = b->indices();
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
