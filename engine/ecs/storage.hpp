// Internal storage of the world: per-type sparse sets of components with their change ticks,
// the deferred command queue and type ids. Game code does not use these directly.
#pragma once

#include "engine/ecs/entity.hpp"
#include "engine/ecs/type_name.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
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

// The added and changed ticks of one component or resource, as full ticks.
struct ComponentTicks {
    Tick added = 0;
    Tick changed = 0;
};

namespace detail {

// Components and resources store the low 32 bits of their ticks; a stored tick is read relative to
// a nearby full tick (the running system's, or the world's). The world keeps every stored tick
// within kMaxTickAge of its own tick by raising older ones to that age every kTickCheckPeriod
// ticks, so a stored tick is never more than 2^31 away and widens exactly. A system that has not
// run for longer than kMaxTickAge (hours of frames) sees such old values as changed at that age.
// char32_t: an unsigned 32-bit type of its own, so a tick store cannot alias the uint32_t entity
// indices and rows that a query loop holds.
using StoredTick = char32_t;
inline constexpr Tick kMaxTickAge = Tick{1} << 30;
inline constexpr Tick kTickCheckPeriod = Tick{1} << 29;

constexpr StoredTick store_tick(Tick t) { return static_cast<StoredTick>(t); }
// The full tick that `stored` stands for, seen from `near` (less than 2^31 away either side).
constexpr Tick widen(StoredTick stored, Tick near) {
    const auto age = static_cast<std::int32_t>(static_cast<std::uint32_t>(store_tick(near) - stored));
    return near - static_cast<Tick>(static_cast<std::int64_t>(age));
}
// Raises a stored tick older than kMaxTickAge (seen from `now`, the newest tick) to that age.
constexpr StoredTick clamp_tick(StoredTick stored, Tick now) {
    const auto age = static_cast<std::uint32_t>(store_tick(now) - stored);
    return age > kMaxTickAge ? store_tick(now - kMaxTickAge) : stored;
}

struct StoredTicks {
    StoredTick added = 0;
    StoredTick changed = 0;
    ComponentTicks widen(Tick near) const { return {detail::widen(added, near), detail::widen(changed, near)}; }
};

std::size_t next_type_id();

template <class T>
std::size_t type_id() {
    static const std::size_t id = next_type_id();
    return id;
}

// Large blocks come straight from the system and go back to it when freed, so the buffers a
// growing array leaves behind hold no memory (a heap would keep them resident and reuse them only
// for smaller requests).
void* map_block(std::size_t bytes);
void unmap_block(void* p, std::size_t bytes);
inline constexpr std::size_t kMapThreshold = 256 * 1024;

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
        const std::size_t bytes = n * sizeof(T) + kPage;
        auto* base = bytes >= kMapThreshold ? static_cast<std::byte*>(map_block(bytes))
                                            : static_cast<std::byte*>(::operator new(bytes, std::align_val_t(kPage)));
        return reinterpret_cast<T*>(base + offset_);
    }
    void deallocate(T* p, std::size_t n) {
        const std::size_t bytes = n * sizeof(T) + kPage;
        auto* base = reinterpret_cast<std::byte*>(p) - offset_;
        if (bytes >= kMapThreshold)
            unmap_block(base, bytes);
        else
            ::operator delete(base, std::align_val_t(kPage));
    }
    std::size_t offset() const { return offset_; }
    bool operator==(const ColouredAllocator& o) const { return offset_ == o.offset_; }

private:
    std::size_t offset_;  // a multiple of 64, so every T stays aligned (alignof(T) <= 64)
};

template <class T>
using ColouredVector = std::vector<T, ColouredAllocator<T>>;

// A growable array of a trivially copyable type, in coloured memory, whose append stays inline
// (std::vector's is often left out of line, and a spawn appends to several of these).
template <class T>
class Column {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    explicit Column(std::size_t colour = 0) : alloc_(colour) {}
    Column(const Column&) = delete;
    Column& operator=(const Column&) = delete;
    ~Column() {
        if (data_) alloc_.deallocate(data_, capacity_);
    }
    void push_back(T v) {
        if (size_ == capacity_) [[unlikely]]
            grow();
        data_[size_++] = v;
    }
    void pop_back() { --size_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }

private:
    [[gnu::noinline]] void grow() {
        const std::size_t capacity = capacity_ ? 2 * capacity_ : 16;
        T* fresh = alloc_.allocate(capacity);
        if (size_) std::memcpy(fresh, data_, size_ * sizeof(T));
        if (data_) alloc_.deallocate(data_, capacity_);
        data_ = fresh;
        capacity_ = capacity;
    }
    ColouredAllocator<T> alloc_;
    T* data_ = nullptr;
    std::size_t size_ = 0, capacity_ = 0;
};

// Entity index -> dense row, in pages of 1024 indices. A page whose present indices form one run
// [lo, hi) in consecutive rows (what spawning in order leaves) holds no array at all: the row is
// base + offset. Any other pattern turns the page into an array of rows; an array page that
// empties is freed and the page starts over as an empty run.
class SparseIndex {
public:
    static constexpr std::uint32_t npos = UINT32_MAX;
    static constexpr unsigned kPageBits = 10;
    static constexpr std::uint32_t kPageSize = 1u << kPageBits;
    static constexpr std::uint32_t kPageMask = kPageSize - 1;

    struct Page {
        std::uint32_t* rows = nullptr;  // null: a run page
        std::uint32_t base = 0;         // run: row of offset 0; array: how many entries are set
        std::uint16_t lo = 0, hi = 0;   // run: the offsets present; lo == hi when empty
    };

    SparseIndex() = default;
    SparseIndex(const SparseIndex&) = delete;
    SparseIndex& operator=(const SparseIndex&) = delete;
    ~SparseIndex() {
        for (Page& p : pages_) delete[] p.rows;
    }

    std::uint32_t get(std::uint32_t index) const { return lookup(pages_.data(), pages_.size(), index); }
    static std::uint32_t lookup(const Page* pages, std::size_t count, std::uint32_t index) {
        const std::size_t page = index >> kPageBits;
        if (page >= count) return npos;
        const Page& p = pages[page];
        const std::uint32_t offset = index & kPageMask;
        if (p.rows) return p.rows[offset];
        return offset - p.lo < static_cast<std::uint32_t>(p.hi - p.lo) ? p.base + offset : npos;
    }
    void set(std::uint32_t index, std::uint32_t row) {
        const std::size_t page = index >> kPageBits;
        if (page < pages_.size()) {  // the common cases inline: an array page, a run growing at its end
            Page& p = pages_[page];
            const std::uint32_t offset = index & kPageMask;
            if (p.rows) {
                p.base += p.rows[offset] == npos;
                p.rows[offset] = row;
                return;
            }
            if (p.lo != p.hi && offset == p.hi && row == p.base + offset) {
                ++p.hi;
                return;
            }
        }
        set_slow(index, row);
    }
    void clear(std::uint32_t index);

    const Page* pages() const { return pages_.data(); }
    std::size_t page_count() const { return pages_.size(); }
    // How many pages hold an array.
    std::size_t array_pages() const { return array_pages_; }

private:
    void make_array(Page& p);
    void set_slow(std::uint32_t index, std::uint32_t row);
    std::vector<Page> pages_;
    std::size_t array_pages_ = 0;
};

class StorageBase {
public:
    static constexpr std::uint32_t npos = SparseIndex::npos;
    virtual ~StorageBase() = default;
    // Removes the component of the entity at `index`, which sits in `row`.
    virtual void remove_row(std::uint32_t index, std::uint32_t row) = 0;
    virtual std::string_view name() const = 0;

    std::size_t size() const { return dense_.size(); }
    // Rises with every change of which entities are stored where.
    std::uint64_t layout_version() const { return layout_version_; }
    // The entity index of every row (the generation is the world's: stored entities are alive).
    const std::uint32_t* indices() const { return dense_.data(); }

    // The dense row of an entity index, or npos. `hint` is tried first: queries pass the row they
    // are at in the driving storage, which is the same row when both were filled in one order.
    std::uint32_t find(std::uint32_t index, std::size_t hint = npos) const {
        if (hint < dense_.size() && dense_[hint] == index) return static_cast<std::uint32_t>(hint);
        return sparse_.get(index);
    }
    bool contains(std::uint32_t index) const { return sparse_.get(index) != npos; }
    ComponentTicks ticks(std::uint32_t row, Tick near) const {
        return {widen(added_[row], near), widen(changed_[row], near)};
    }
    const StoredTick* added_data() const { return added_.data(); }
    StoredTick* changed_data() { return changed_.data(); }
    const SparseIndex& sparse() const { return sparse_; }
    void clamp_ticks(Tick now) {
        for (auto& t : added_) t = clamp_tick(t, now);
        for (auto& t : changed_) t = clamp_tick(t, now);
    }

protected:
    explicit StorageBase(std::size_t colour)
        : dense_(colour), added_(colour + 1), changed_(colour + 2) {}

    Column<std::uint32_t> dense_;
    Column<StoredTick> added_, changed_;  // apart, so that marking touches only one array
    SparseIndex sparse_;
    std::uint64_t layout_version_ = 0;
};

template <class T>
class ComponentStorage final : public StorageBase {
public:
    static_assert(alignof(T) <= 64, "component types are at most 64-byte aligned");
    explicit ComponentStorage(std::size_t colour) : StorageBase(colour), data_(ColouredAllocator<T>(colour + 3)) {}

    // Inserts or replaces; a replaced value counts as changed, not added. Returns true when added.
    bool insert(std::uint32_t index, T&& value, Tick tick) {
        std::uint32_t row = sparse_.get(index);
        if (row != npos) {
            replace(row, std::move(value), tick);
            return false;
        }
        append(index, std::move(value), tick);
        return true;
    }
    void remove_row(std::uint32_t index, std::uint32_t row) override { erase_row(index, row); }
    // Removes by swapping the last row in; the value moves out when `out` is given.
    bool erase(std::uint32_t index, std::optional<T>* out) {
        std::uint32_t row = sparse_.get(index);
        if (row == npos) return false;
        if (out) out->emplace(std::move(data_[row]));
        erase_row(index, row);
        return true;
    }

private:
    // Both out of line, which keeps every spawn site small (and GCC 12 from false uninitialised-use
    // warnings on moved optionals and variants).
    [[gnu::noinline]] void replace(std::uint32_t row, T&& value, Tick tick) {
        data_[row] = std::move(value);
        changed_[row] = store_tick(tick);
    }
    [[gnu::noinline]] void append(std::uint32_t index, T&& value, Tick tick) {
        sparse_.set(index, static_cast<std::uint32_t>(dense_.size()));
        dense_.push_back(index);
        ++layout_version_;
        data_.push_back(std::move(value));
        added_.push_back(store_tick(tick));
        changed_.push_back(store_tick(tick));
    }
    void erase_row(std::uint32_t index, std::uint32_t row) {
        std::uint32_t last = static_cast<std::uint32_t>(dense_.size() - 1);
        sparse_.clear(index);
        if (row != last) {
            dense_[row] = dense_[last];
            data_[row] = std::move(data_[last]);
            added_[row] = added_[last];
            changed_[row] = changed_[last];
            sparse_.set(dense_[row], row);
        }
        dense_.pop_back();
        data_.pop_back();
        added_.pop_back();
        changed_.pop_back();
        ++layout_version_;
    }

public:
    T& at(std::uint32_t row) { return data_[row]; }
    T* data() { return data_.data(); }
    std::string_view name() const override { return type_name<T>(); }

private:
    ColouredVector<T> data_;
};

// Heap memory for small requests, the system's for large ones (see map_block).
template <class T>
class MappedAllocator {
public:
    using value_type = T;
    MappedAllocator() = default;
    template <class U>
    MappedAllocator(const MappedAllocator<U>&) {}  // NOLINT
    T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        return static_cast<T*>(bytes >= kMapThreshold ? map_block(bytes) : ::operator new(bytes));
    }
    void deallocate(T* p, std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= kMapThreshold)
            unmap_block(p, bytes);
        else
            ::operator delete(p);
    }
    bool operator==(const MappedAllocator&) const { return true; }
};

// Deferred world changes, applied in the order queued. Payloads live in blocks that never move;
// a long queue (a bulk spawn) takes ever larger blocks, which go back to the system once applied.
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
    using Cmds = std::vector<Cmd, MappedAllocator<Cmd>>;
    static void destroy_from(Cmds& cmds, std::size_t first) {
        for (std::size_t i = first; i < cmds.size(); ++i) cmds[i].destroy(cmds[i].payload);
        cmds.clear();
    }
    void* allocate(std::size_t size, std::size_t align);

    static constexpr std::size_t kBlock = 16 * 1024;
    static constexpr std::size_t kKeptCommands = 64 * 1024;
    static constexpr std::size_t kSpareBytes = 1024 * 1024;  // payload blocks kept for the next frames
    class Block {
    public:
        explicit Block(std::size_t size) : size_(size), data_(MappedAllocator<std::byte>().allocate(size)) {}
        Block(Block&& o) noexcept : size_(std::exchange(o.size_, 0)), data_(std::exchange(o.data_, nullptr)) {}
        Block& operator=(Block&& o) noexcept {
            std::swap(size_, o.size_);
            std::swap(data_, o.data_);
            return *this;
        }
        ~Block() {
            if (data_) MappedAllocator<std::byte>().deallocate(data_, size_);
        }
        std::byte* data() const { return data_; }
        std::size_t size() const { return size_; }

    private:
        std::size_t size_;
        std::byte* data_;
    };
    Cmds cmds_;
    std::vector<Block> blocks_;  // blocks_.back() is being filled
    std::vector<Block> spare_;
    std::vector<std::unique_ptr<std::byte[]>> big_;  // payloads larger than a block
    std::size_t used_ = 0;
};

}  // namespace detail
}  // namespace engine
