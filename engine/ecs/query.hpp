// engine::Query<Terms...>: the components of the entities that match, as a system parameter.
//
//   void move(Query<Mut<Position>, const Velocity, Without<Docked>> q) {
//       for (auto [pos, vel] : q) pos.get_mut().x += vel.x;
//   }
// Data terms: Entity; const T (gives const T&); Mut<T> (write access); Opt<const T> (const T*,
// null when absent); Opt<Mut<T>> (a Mut<T> that tests false when absent).
// Filter terms: With<T>, Without<T>, Added<T>, Changed<T>, Or<Filters...>; Added and Changed
// mean "since this system last ran". A row holds only the data terms, in order.
// q.get(e) gives an optional row (none for a dead or non-matching entity); q.single() the row or
// SingleError::None / ::Several; q.size(), q.empty(), q.contains(e).
// Iteration order is stable while the world does not change.
#pragma once

#include "engine/ecs/world.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <type_traits>

namespace engine {

// Write access to one component or resource. `->` and `*` read and mark nothing; get_mut(),
// set() and set_if_neq() write and mark the value changed (the last only when it differs).
template <class T>
class Mut {
public:
    Mut() = default;
    Mut(T* value, const detail::StoredTick* added, detail::StoredTick* changed, Tick last_run, Tick this_run)
        : value_(value), added_(added), changed_(changed), last_run_(last_run), this_run_(this_run) {}
    Mut(T* value, detail::StoredTicks* ticks, Tick last_run, Tick this_run)
        : Mut(value, &ticks->added, &ticks->changed, last_run, this_run) {}

    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_; }
    T& get_mut() {
        *changed_ = detail::store_tick(this_run_);
        return *value_;
    }
    void set(T v) { get_mut() = std::move(v); }
    // Writes and marks only when the new value differs; true when it wrote.
    bool set_if_neq(const T& v) {
        if (*value_ == v) return false;
        get_mut() = v;
        return true;
    }
    void set_changed() { *changed_ = detail::store_tick(this_run_); }
    // Writes without marking (for a system that must not wake its own change filters).
    T& bypass_change_detection() { return *value_; }
    bool is_added() const { return detail::widen(*added_, this_run_) > last_run_; }
    bool is_changed() const { return detail::widen(*changed_, this_run_) > last_run_; }
    explicit operator bool() const { return value_ != nullptr; }

private:
    T* value_ = nullptr;
    const detail::StoredTick* added_ = nullptr;
    detail::StoredTick* changed_ = nullptr;
    Tick last_run_ = 0, this_run_ = 0;
};

template <class T> struct With {};
template <class T> struct Without {};
template <class T> struct Added {};
template <class T> struct Changed {};
template <class... F> struct Or {};
template <class T> struct Opt {};

enum class SingleError { None, Several };

// The result of Query::single(): the row, or why there is none.
template <class Row>
class Single {
public:
    Single(Row row) : row_(std::move(row)) {}  // NOLINT
    Single(SingleError e) : error_(e) {}       // NOLINT
    explicit operator bool() const { return row_.has_value(); }
    Row& operator*() { return *row_; }
    Row* operator->() { return &*row_; }
    SingleError error() const { return error_; }

private:
    std::optional<Row> row_;
    SingleError error_ = SingleError::None;
};

// A system run's ticks. Held as std::uint64_t rather than Tick so that writing a component's tick
// cannot alias them (the compiler then keeps them in registers while iterating).
struct QueryTicks {
    std::uint64_t last_run = 0;
    std::uint64_t this_run = 0;
};

namespace detail {

constexpr std::uint32_t kNoRow = StorageBase::npos;

// Asks for the cache line of *p. An asm statement: GCC drops __builtin_prefetch in these inlined
// look-ups whose results feed nothing else.
template <class T>
inline void prefetch(const T* p) {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 %0" : : "m"(*reinterpret_cast<const char*>(p)));
#else
    __builtin_prefetch(p);
#endif
}

// One term of a query. init() caches what it needs from the world; required()/driver() say
// whether every match must have the term's component and in which storage; match() tests an
// entity (given the row in the driving storage as a hint) and leaves the row it found in `row`;
// data terms' get(e, row) then fetch the item. A fetch holds no per-entity state, so iterators
// stay small enough for the compiler to keep in registers.
template <class Term>
struct TermFetch {
    static_assert(sizeof(Term) == 0, "query terms: Entity, const T, Mut<T>, Opt<...>, With, Without, Added, Changed, Or");
};

template <>
struct TermFetch<Entity> {
    static constexpr bool is_data = true;
    static constexpr bool blind_driver = false;
    static constexpr bool reads_ticks = false;  // whether a match depends on change ticks
    const World* world = nullptr;
    void init(World& w, QueryTicks) { world = &w; }
    void mark_scattered(const StorageBase*) {}
    bool required() const { return false; }
    StorageBase* driver() const { return nullptr; }
    bool match(std::uint32_t, std::size_t, std::uint32_t&) const { return true; }
    void prefetch_slot(std::uint32_t) const {}
    void prefetch_row(std::uint32_t) const {}
    void prefetch_found(std::uint32_t) const {}
    // Storages hold only indices: every entity they hold is alive, so its generation is current.
    Entity get(std::uint32_t index, std::uint32_t) const { return {index, world->generation_of(index)}; }
};

// The storage arrays of one component type, cached: nothing changes their layout while a query
// runs (structural changes are deferred). The common case (the same row as the driving storage)
// is tested first.
template <class T, bool Required>
struct ComponentFetch {
    static constexpr bool is_data = true;
    static constexpr bool blind_driver = Required;  // in rows aligned with the driver, every row matches
    static constexpr bool reads_ticks = false;  // whether a match depends on change ticks
    ComponentStorage<T>* s = nullptr;
    const std::uint32_t* dense = nullptr;
    T* data = nullptr;
    StoredTick* changed = nullptr;
    const SparseIndex::Page* pages = nullptr;
    std::size_t page_count = 0;  // 0 without a storage: every look-up misses
    std::size_t size = 0;
    QueryTicks ticks;
    void init(World& w, QueryTicks t) {
        s = w.storage_if<T>();
        ticks = t;
        if (s) {
            data = s->data();
            dense = s->indices();
            changed = s->changed_data();
            pages = s->sparse().pages();
            page_count = s->sparse().page_count();
            size = s->size();
        }
    }
    bool required() const { return Required; }
    StorageBase* driver() const { return Required ? s : nullptr; }
    void mark_scattered(const StorageBase* driving) {
        scattered = s && s != driving;
        slots_scattered = scattered && s->sparse().array_pages() > 0;
    }
    bool match(std::uint32_t index, std::size_t hint, std::uint32_t& row) const {
        if (hint < size && dense[hint] == index) [[likely]] {
            row = static_cast<std::uint32_t>(hint);
            return true;
        }
        row = SparseIndex::lookup(pages, page_count, index);
        return !Required || row != kNoRow;
    }
    bool is_newer(StoredTick t) const { return widen(t, ticks.this_run) > ticks.last_run; }
    // Rows of other storages than the driving one are found in an unrelated order: the query asks
    // for an entity's sparse slot, and later for its row, some entities ahead of where it reads.
    bool scattered = false;
    bool slots_scattered = false;  // and some of its sparse pages are arrays
    void prefetch_slot(std::uint32_t index) const {
        const std::size_t page = index >> SparseIndex::kPageBits;
        if (slots_scattered && page < page_count && pages[page].rows)
            detail::prefetch(pages[page].rows + (index & SparseIndex::kPageMask));
    }
    void prefetch_found(std::uint32_t row) const {
        if (scattered && row != kNoRow) detail::prefetch(data + row);
    }
    void prefetch_row(std::uint32_t index) const {
        if (!scattered) return;
        const std::uint32_t row = SparseIndex::lookup(pages, page_count, index);
        if (row == kNoRow) return;
        detail::prefetch(data + row);
    }
    Mut<T> mut(std::uint32_t row) const {
        return Mut<T>(&data[row], s->added_data() + row, &changed[row], ticks.last_run, ticks.this_run);
    }
};

template <class T>
struct TermFetch<const T> : ComponentFetch<T, true> {
    const T& get(std::uint32_t, std::uint32_t row) const { return this->data[row]; }
};
template <class T>
struct TermFetch<Mut<T>> : ComponentFetch<T, true> {
    static_assert(!kHierarchyLink<T>, "Parent and Children are read-only: link through add_child / remove_parent");
    Mut<T> get(std::uint32_t, std::uint32_t row) const { return this->mut(row); }
};
template <class T>
struct TermFetch<Opt<const T>> : ComponentFetch<T, false> {
    const T* get(std::uint32_t, std::uint32_t row) const { return row == kNoRow ? nullptr : &this->data[row]; }
};
template <class T>
struct TermFetch<Opt<Mut<T>>> : ComponentFetch<T, false> {
    static_assert(!kHierarchyLink<T>, "Parent and Children are read-only: link through add_child / remove_parent");
    Mut<T> get(std::uint32_t, std::uint32_t row) const { return row == kNoRow ? Mut<T>() : this->mut(row); }
};

template <class T>
struct TermFetch<With<T>> : ComponentFetch<T, true> {
    static constexpr bool is_data = false;
};

template <class T>
struct TermFetch<Without<T>> : ComponentFetch<T, false> {
    static constexpr bool is_data = false;
    bool match(std::uint32_t index, std::size_t hint, std::uint32_t& row) const {
        ComponentFetch<T, false>::match(index, hint, row);
        return row == kNoRow;
    }
};

template <class T, bool Added>
struct ChangeFetch : ComponentFetch<T, true> {
    static constexpr bool is_data = false;
    static constexpr bool blind_driver = false;
    static constexpr bool reads_ticks = true;
    bool match(std::uint32_t index, std::size_t hint, std::uint32_t& row) const {
        if (!ComponentFetch<T, true>::match(index, hint, row)) return false;
        return this->is_newer(Added ? this->s->added_data()[row] : this->changed[row]);
    }
};
template <class T>
struct TermFetch<Added<T>> : ChangeFetch<T, true> {};
template <class T>
struct TermFetch<Changed<T>> : ChangeFetch<T, false> {};

template <class... F>
struct TermFetch<Or<F...>> {
    static constexpr bool is_data = false;
    static constexpr bool blind_driver = false;
    static constexpr bool reads_ticks = (TermFetch<F>::reads_ticks || ...);
    std::tuple<TermFetch<F>...> parts;
    void init(World& w, QueryTicks t) {
        std::apply([&](auto&... p) { (p.init(w, t), ...); }, parts);
    }
    bool required() const { return false; }
    StorageBase* driver() const { return nullptr; }
    bool match(std::uint32_t index, std::size_t hint, std::uint32_t&) const {
        return std::apply([&](const auto&... p) { return (test(p, index, hint) || ...); }, parts);
    }
    void prefetch_slot(std::uint32_t) const {}
    void prefetch_row(std::uint32_t) const {}
    void prefetch_found(std::uint32_t) const {}
    void mark_scattered(const StorageBase*) {}
    template <class P>
    static bool test(const P& p, std::uint32_t index, std::size_t hint) {
        std::uint32_t row;
        return (!p.required() || p.driver()) && p.match(index, hint, row);
    }
};

template <class F, bool = F::is_data>
struct RowPart {
    using type = std::tuple<>;
};
template <class F>
struct RowPart<F, true> {
    using type = std::tuple<decltype(std::declval<const F&>().get(0u, 0u))>;
};

// The row type: data terms' get() results, in order.
template <class... Terms>
struct RowOf {
    using type = decltype(std::tuple_cat(std::declval<typename RowPart<TermFetch<Terms>>::type>()...));
};

template <class T>
auto get_if_data(const T& f, std::uint32_t index, std::uint32_t row) {
    if constexpr (T::is_data)
        return std::tuple<decltype(f.get(index, row))>(f.get(index, row));
    else
        return std::tuple<>();
}

}  // namespace detail

template <class... Terms>
class Query {
public:
    using Row = typename detail::RowOf<Terms...>::type;
    using Fetches = std::tuple<detail::TermFetch<Terms>...>;
    using Rows = std::array<std::uint32_t, sizeof...(Terms)>;

private:
    static constexpr bool kAllBlind = (detail::TermFetch<Terms>::blind_driver && ...);
    // Outside the aligned rows, queries whose matches depend on storage membership alone (no
    // Added/Changed) find their matches a batch ahead: the look-ups run in a tight loop that asks
    // for each scattered row's cache line long before the loop body reads it.
    static constexpr bool kBatched = !(detail::TermFetch<Terms>::reads_ticks || ...);
    static constexpr std::size_t kBatch = 32, kBatchFrom = 64;
    struct Batch {
        std::size_t scan = 0;  // the next driver position to test
        std::uint32_t count = 0, next = 0;
        std::array<std::uint32_t, kBatch> pos{};  // not size_t: stores here cannot alias the fetches' sizes
        std::array<Rows, kBatch> rows{};
    };

public:
    Query(World& world, QueryTicks ticks) : world_(&world) {
        std::apply([&](auto&... f) { (f.init(world, ticks), ...); }, fetches_);
        bool missing = false;
        std::apply([&](const auto&... f) { (pick_driver(f, missing), ...); }, fetches_);
        if (missing) empty_ = true;
        // Without a required component the query walks every alive entity.
        if (!driver_ && !empty_) world.for_each_entity([&](Entity e) { all_.push_back(e.index); });
        // Rows where every required component sits at the driver's row need no tests.
        if (driver_ && !empty_) {
            aligned_end_ = driver_->size();
            std::apply([&](const auto&... f) { (narrow_aligned(f), ...); }, fetches_);
            std::apply([&](auto&... f) { (f.mark_scattered(driver_), ...); }, fetches_);
        }
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    Query(Query&&) = default;

    class iterator {
    public:
        using value_type = Row;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(const Query* q, std::size_t pos)
            : f_(&q->fetches_), entities_(q->entities()), pos_(pos), end_(q->end_pos()), aligned_end_(q->aligned_end_) {
            if (!fast()) settle();
        }
        iterator(const iterator& o)
            : f_(o.f_), entities_(o.entities_), pos_(o.pos_), end_(o.end_), aligned_end_(o.aligned_end_), rows_(o.rows_),
              batch_(o.batch_ ? std::make_unique<Batch>(*o.batch_) : nullptr) {}
        iterator(iterator&&) noexcept = default;
        iterator& operator=(iterator&&) noexcept = default;
        iterator& operator=(const iterator& o) {
            if (this != &o) *this = iterator(o);
            return *this;
        }
        Row operator*() const {
            if (fast()) return Query::row_of(*f_, 0, aligned_rows(pos_));
            return Query::row_of(*f_, entities_[pos_], rows_);
        }
        iterator& operator++() {
            ++pos_;
            if (fast()) return *this;
            if (!batch_) {
                settle();
            } else if (++batch_->next < batch_->count) {
                pos_ = batch_->pos[batch_->next];
                rows_ = batch_->rows[batch_->next];
            } else {
                pos_ = batch_->scan;
                settle();
            }
            return *this;
        }
        bool operator==(const iterator& o) const { return pos_ == o.pos_; }

    private:
        // In aligned rows of a query of plain component terms every row matches, with no tests.
        bool fast() const { return kAllBlind && __builtin_expect(pos_ < aligned_end_, 1); }
        // Finds the next match at or after pos_ (or end_). Long scans go by batches (see kBatched),
        // kept on the heap so that the iterator itself stays in registers.
        void settle() {
            if (pos_ >= end_) {
                pos_ = end_;
                return;
            }
            if constexpr (kBatched) {
                if (batch_ || end_ - pos_ >= kBatchFrom) {
                    if (!batch_) batch_ = std::make_unique<Batch>();
                    batch_->scan = pos_;
                    Query::fill(*f_, entities_, end_, aligned_end_, *batch_);
                    batch_->next = 0;
                    if (batch_->count == 0) {
                        pos_ = end_;
                        return;
                    }
                    pos_ = batch_->pos[0];
                    rows_ = batch_->rows[0];
                    return;
                }
            }
            auto [pos, rows] = Query::find_match(*f_, entities_, pos_, end_, aligned_end_);
            pos_ = pos;
            rows_ = rows;
        }
        const Fetches* f_ = nullptr;
        const std::uint32_t* entities_ = nullptr;  // entity indices
        std::size_t pos_ = 0, end_ = 0, aligned_end_ = 0;
        Rows rows_{};
        std::unique_ptr<Batch> batch_;  // only while scanning by batches
    };

    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, end_pos()); }

    std::optional<Row> get(Entity e) const {
        Rows rows{};
        if (empty_ || !world_->alive(e) || !matches(fetches_, e.index, detail::kNoRow, rows)) return std::nullopt;
        return row_of(fetches_, e.index, rows);
    }
    bool contains(Entity e) const {
        Rows rows{};
        return !empty_ && world_->alive(e) && matches(fetches_, e.index, detail::kNoRow, rows);
    }
    Single<Row> single() const {
        auto it = begin();
        if (it == end()) return SingleError::None;
        Row row = *it;
        if (++it != end()) return SingleError::Several;
        return row;
    }
    std::size_t size() const {
        std::size_t n = 0;
        for (auto it = begin(); it != end(); ++it) ++n;
        return n;
    }
    bool empty() const { return begin() == end(); }

private:

    static Rows aligned_rows(std::size_t pos) {
        Rows rows;
        rows.fill(static_cast<std::uint32_t>(pos));
        return rows;
    }
    struct Found {
        std::size_t pos;
        Rows rows;
    };
    // The first matching row at or after `pos` (or `end`), kept out of line so that the common
    // loop holds no call.
    [[gnu::noinline]] static Found find_match(const Fetches& f, const std::uint32_t* entities, std::size_t pos,
                                              std::size_t end, std::size_t aligned_end) {
        Rows rows{};
        for (; pos < end; ++pos) {
            if (pos >= aligned_end) prefetch(f, entities, pos, end);
            if (matches(f, entities[pos], pos, rows, pos < aligned_end)) break;
        }
        return {pos, rows};
    }
    [[gnu::noinline]] static void fill(const Fetches& f, const std::uint32_t* entities, std::size_t end,
                                       std::size_t aligned_end, Batch& b) {
        std::uint32_t n = 0;
        std::size_t pos = b.scan;
        for (; pos < end && n < kBatch; ++pos) {
            std::apply([&](const auto&... p) { (p.prefetch_slot(pos + kSlotAhead < end ? entities[pos + kSlotAhead] : 0), ...); }, f);
            if (matches(f, entities[pos], pos, b.rows[n], pos < aligned_end)) {
                b.pos[n] = static_cast<std::uint32_t>(pos);
                [&]<std::size_t... I>(std::index_sequence<I...>) {
                    (std::get<I>(f).prefetch_found(b.rows[n][I]), ...);
                }(std::index_sequence_for<Terms...>{});
                ++n;
            }
        }
        b.scan = pos;
        b.count = n;
    }
    static constexpr std::size_t kSlotAhead = 32, kRowAhead = 16;
    static void prefetch(const Fetches& f, const std::uint32_t* entities, std::size_t pos, std::size_t end) {
        std::apply(
            [&](const auto&... p) {
                if (pos + kSlotAhead < end) (p.prefetch_slot(entities[pos + kSlotAhead]), ...);
                if (pos + kRowAhead < end) (p.prefetch_row(entities[pos + kRowAhead]), ...);
            },
            f);
    }
    // `aligned`: the hint row is known to hold the entity in every required component's storage.
    static bool matches(const Fetches& f, std::uint32_t index, std::size_t hint, Rows& rows, bool aligned = false) {
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            return (match_one(std::get<I>(f), index, hint, rows[I], aligned) && ...);
        }(std::index_sequence_for<Terms...>{});
    }
    template <class F>
    static bool match_one(const F& f, std::uint32_t index, std::size_t hint, std::uint32_t& row, bool aligned) {
        if constexpr (F::blind_driver) {
            if (aligned) {
                row = static_cast<std::uint32_t>(hint);
                return true;
            }
        }
        return f.match(index, hint, row);
    }
    static Row row_of(const Fetches& f, std::uint32_t index, const Rows& rows) {
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            return std::tuple_cat(detail::get_if_data(std::get<I>(f), index, rows[I])...);
        }(std::index_sequence_for<Terms...>{});
    }
    template <class F>
    void pick_driver(const F& f, bool& missing) {
        if (!f.required()) return;
        detail::StorageBase* s = f.driver();
        if (!s) {
            missing = true;
        } else if (!driver_ || s->size() < driver_->size()) {
            driver_ = s;
        }
    }
    template <class F>
    void narrow_aligned(const F& f) {
        if constexpr (F::blind_driver) aligned_end_ = std::min(aligned_end_, world_->aligned_prefix(driver_, f.driver()));
    }
    std::size_t end_pos() const {
        if (empty_) return 0;
        return driver_ ? driver_->size() : all_.size();
    }
    const std::uint32_t* entities() const { return driver_ ? driver_->indices() : all_.data(); }

    World* world_;
    Fetches fetches_;
    detail::StorageBase* driver_ = nullptr;
    std::size_t aligned_end_ = 0;  // rows below it hold the same entity in every required storage
    bool empty_ = false;
    std::vector<std::uint32_t> all_;  // indices, filled only when no term names a required component
};

template <class... Terms>
Query<Terms...> World::query() {
    return Query<Terms...>(*this, {0, change_tick()});
}

}  // namespace engine
