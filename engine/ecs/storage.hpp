// Internal storage of the world: per-type sparse sets of components with their change ticks,
// the deferred command queue and type ids. Game code does not use these directly.
#pragma once

#include "engine/ecs/entity.hpp"
#include "engine/ecs/type_name.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

class World;

// A change tick: the world counts one per system run.
// unsigned long long, not uint64_t: a distinct type from size_t, so marking a component changed
// cannot alias a query's counters and the compiler keeps them in registers.
using Tick = unsigned long long;

struct ComponentTicks {
    Tick added = 0;
    Tick changed = 0;
};

namespace detail {

std::size_t next_type_id();

template <class T>
std::size_t type_id() {
    static const std::size_t id = next_type_id();
    return id;
}

// Places each array of a storage at its own offset within a 4 KiB page ("colour"), so that the
// arrays a query walks side by side never share their low address bits. Otherwise a store into
// one array can falsely wait on loads from another at the same page offset (4K aliasing), which
// slows a two-component loop several times over depending on where malloc put the arrays.
template <class T>
class ColouredAllocator {
public:
    using value_type = T;
    static constexpr std::size_t kPage = 4096;

    explicit ColouredAllocator(std::size_t colour = 0) : offset_((colour * 5 * 64) % kPage) {}
    template <class U>
    ColouredAllocator(const ColouredAllocator<U>& o) : offset_(o.offset()) {}  // NOLINT

    T* allocate(std::size_t n) {
        auto* base = static_cast<std::byte*>(::operator new(n * sizeof(T) + kPage, std::align_val_t(kPage)));
        return reinterpret_cast<T*>(base + offset_);
    }
    void deallocate(T* p, std::size_t) {
        ::operator delete(reinterpret_cast<std::byte*>(p) - offset_, std::align_val_t(kPage));
    }
    std::size_t offset() const { return offset_; }
    bool operator==(const ColouredAllocator& o) const { return offset_ == o.offset_; }

private:
    std::size_t offset_;  // a multiple of 64, so every T stays aligned (alignof(T) <= 64)
};

template <class T>
using ColouredVector = std::vector<T, ColouredAllocator<T>>;

class StorageBase {
public:
    static constexpr std::uint32_t npos = UINT32_MAX;
    virtual ~StorageBase() = default;
    virtual void remove(std::uint32_t index) = 0;
    virtual std::string_view name() const = 0;

    std::size_t size() const { return dense_.size(); }
    // Rises with every change of which entities are stored where.
    std::uint64_t layout_version() const { return layout_version_; }
    const ColouredVector<Entity>& entities() const { return dense_; }

    // The dense row of an entity index, or npos. `hint` is tried first: queries pass the row they
    // are at in the driving storage, which is the same row when both were filled in one order.
    std::uint32_t find(std::uint32_t index, std::size_t hint = npos) const {
        if (hint < dense_.size() && dense_[hint].index == index) return static_cast<std::uint32_t>(hint);
        std::size_t page = index >> kPageBits;
        if (page >= pages_.size() || !pages_[page]) return npos;
        return pages_[page][index & kPageMask];
    }
    bool contains(std::uint32_t index) const { return find(index) != npos; }
    ComponentTicks ticks(std::uint32_t row) const { return {added_[row], changed_[row]}; }
    const Entity* dense_data() const { return dense_.data(); }
    const Tick* added_data() const { return added_.data(); }
    Tick* changed_data() { return changed_.data(); }

protected:
    static constexpr unsigned kPageBits = 10;
    static constexpr std::uint32_t kPageMask = (1u << kPageBits) - 1;

    void set_sparse(std::uint32_t index, std::uint32_t row) {
        std::size_t page = index >> kPageBits;
        if (page >= pages_.size()) pages_.resize(page + 1);
        if (!pages_[page]) {
            pages_[page] = std::make_unique<std::uint32_t[]>(std::size_t{1} << kPageBits);
            for (std::size_t i = 0; i < (std::size_t{1} << kPageBits); ++i) pages_[page][i] = npos;
        }
        pages_[page][index & kPageMask] = row;
    }

    explicit StorageBase(std::size_t colour)
        : dense_(ColouredAllocator<Entity>(colour)),
          added_(ColouredAllocator<Tick>(colour + 1)),
          changed_(ColouredAllocator<Tick>(colour + 2)) {}

    ColouredVector<Entity> dense_;
    ColouredVector<Tick> added_, changed_;  // apart, so that marking touches only one array
    std::vector<std::unique_ptr<std::uint32_t[]>> pages_;
    std::uint64_t layout_version_ = 0;
};

template <class T>
class ComponentStorage final : public StorageBase {
public:
    static_assert(alignof(T) <= 64, "component types are at most 64-byte aligned");
    explicit ComponentStorage(std::size_t colour) : StorageBase(colour), data_(ColouredAllocator<T>(colour + 3)) {}

    // Inserts or replaces; a replaced value counts as changed, not added. Returns true when added.
    bool insert(Entity e, T&& value, Tick tick) {
        std::uint32_t row = find(e.index);
        if (row != npos) {
            data_[row] = std::move(value);
            changed_[row] = tick;
            return false;
        }
        set_sparse(e.index, static_cast<std::uint32_t>(dense_.size()));
        dense_.push_back(e);
        ++layout_version_;
        data_.push_back(std::move(value));
        added_.push_back(tick);
        changed_.push_back(tick);
        return true;
    }
    void remove(std::uint32_t index) override { erase(index, nullptr); }
    // Removes by swapping the last row in; the value moves out when `out` is given.
    bool erase(std::uint32_t index, std::optional<T>* out) {
        std::uint32_t row = find(index);
        if (row == npos) return false;
        if (out) out->emplace(std::move(data_[row]));
        std::uint32_t last = static_cast<std::uint32_t>(dense_.size() - 1);
        if (row != last) {
            dense_[row] = dense_[last];
            data_[row] = std::move(data_[last]);
            added_[row] = added_[last];
            changed_[row] = changed_[last];
            set_sparse(dense_[row].index, row);
        }
        dense_.pop_back();
        data_.pop_back();
        added_.pop_back();
        changed_.pop_back();
        set_sparse(index, npos);
        ++layout_version_;
        return true;
    }
    T& at(std::uint32_t row) { return data_[row]; }
    T* data() { return data_.data(); }
    std::string_view name() const override { return type_name<T>(); }

private:
    ColouredVector<T> data_;
};

// Deferred world changes, applied in the order queued. Payloads live in blocks that never move.
class CommandQueue {
public:
    CommandQueue() = default;
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;
    ~CommandQueue() { destroy_from(cmds_, 0); }

    template <class F>
    void push(F&& f) {
        using Fn = std::decay_t<F>;
        void* mem = allocate(sizeof(Fn), alignof(Fn));
        new (mem) Fn(std::forward<F>(f));
        cmds_.push_back({[](void* p, World& w) { (*static_cast<Fn*>(p))(w); },
                         [](void* p) { static_cast<Fn*>(p)->~Fn(); }, mem});
    }
    bool empty() const { return cmds_.empty(); }
    // Runs every command in order, also those queued while applying.
    void apply(World& world);

private:
    struct Cmd {
        void (*run)(void*, World&);
        void (*destroy)(void*);
        void* payload;
    };
    static void destroy_from(std::vector<Cmd>& cmds, std::size_t first) {
        for (std::size_t i = first; i < cmds.size(); ++i) cmds[i].destroy(cmds[i].payload);
        cmds.clear();
    }
    void* allocate(std::size_t size, std::size_t align);

    static constexpr std::size_t kBlock = 16 * 1024;
    std::vector<Cmd> cmds_;
    std::vector<std::unique_ptr<std::byte[]>> blocks_;  // blocks_.back() is being filled
    std::vector<std::unique_ptr<std::byte[]>> spare_;
    std::vector<std::unique_ptr<std::byte[]>> big_;  // payloads larger than a block
    std::size_t used_ = kBlock;
};

}  // namespace detail
}  // namespace engine
