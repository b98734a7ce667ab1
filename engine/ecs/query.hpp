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
    Mut(T* value, const Tick* added, Tick* changed, Tick last_run, Tick this_run)
        : value_(value), added_(added), changed_(changed), last_run_(last_run), this_run_(this_run) {}
    Mut(T* value, ComponentTicks* ticks, Tick last_run, Tick this_run)
        : Mut(value, &ticks->added, &ticks->changed, last_run, this_run) {}

    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_; }
    T& get_mut() {
        *changed_ = this_run_;
        return *value_;
    }
    void set(T v) { get_mut() = std::move(v); }
    // Writes and marks only when the new value differs; true when it wrote.
    bool set_if_neq(const T& v) {
        if (*value_ == v) return false;
        get_mut() = v;
        return true;
    }
    void set_changed() { *changed_ = this_run_; }
    // Writes without marking (for a system that must not wake its own change filters).
    T& bypass_change_detection() { return *value_; }
    bool is_added() const { return *added_ > last_run_; }
    bool is_changed() const { return *changed_ > last_run_; }
    explicit operator bool() const { return value_ != nullptr; }

private:
    T* value_ = nullptr;
    const Tick* added_ = nullptr;
    Tick* changed_ = nullptr;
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
    void init(World&, QueryTicks) {}
    bool required() const { return false; }
    StorageBase* driver() const { return nullptr; }
    bool match(Entity, std::size_t, std::uint32_t&) const { return true; }
    Entity get(Entity e, std::uint32_t) const { return e; }
};

// The storage arrays of one component type, cached: nothing changes their layout while a query
// runs (structural changes are deferred). The common case (the same row as the driving storage)
// is tested first.
template <class T, bool Required>
struct ComponentFetch {
    static constexpr bool is_data = true;
    static constexpr bool blind_driver = Required;  // in rows aligned with the driver, every row matches
    ComponentStorage<T>* s = nullptr;
    const Entity* dense = nullptr;
    T* data = nullptr;
    Tick* changed = nullptr;
    std::size_t size = 0;
    QueryTicks ticks;
    void init(World& w, QueryTicks t) {
        s = w.storage_if<T>();
        ticks = t;
        if (s) {
            data = s->data();
            dense = s->dense_data();
            changed = s->changed_data();
            size = s->size();
        }
    }
    bool required() const { return Required; }
    StorageBase* driver() const { return Required ? s : nullptr; }
    bool match(Entity e, std::size_t hint, std::uint32_t& row) const {
        if (hint < size && dense[hint].index == e.index) [[likely]] {
            row = static_cast<std::uint32_t>(hint);
            return true;
        }
        row = look_up(e);
        return !Required || row != kNoRow;
    }
    [[gnu::noinline]] std::uint32_t look_up(Entity e) const { return s ? s->find(e.index) : kNoRow; }
    Mut<T> mut(std::uint32_t row) const {
        return Mut<T>(&data[row], s->added_data() + row, &changed[row], ticks.last_run, ticks.this_run);
    }
};

template <class T>
struct TermFetch<const T> : ComponentFetch<T, true> {
    const T& get(Entity, std::uint32_t row) const { return this->data[row]; }
};
template <class T>
struct TermFetch<Mut<T>> : ComponentFetch<T, true> {
    static_assert(!kHierarchyLink<T>, "Parent and Children are read-only: link through add_child / remove_parent");
    Mut<T> get(Entity, std::uint32_t row) const { return this->mut(row); }
};
template <class T>
struct TermFetch<Opt<const T>> : ComponentFetch<T, false> {
    const T* get(Entity, std::uint32_t row) const { return row == kNoRow ? nullptr : &this->data[row]; }
};
template <class T>
struct TermFetch<Opt<Mut<T>>> : ComponentFetch<T, false> {
    static_assert(!kHierarchyLink<T>, "Parent and Children are read-only: link through add_child / remove_parent");
    Mut<T> get(Entity, std::uint32_t row) const { return row == kNoRow ? Mut<T>() : this->mut(row); }
};

template <class T>
struct TermFetch<With<T>> : ComponentFetch<T, true> {
    static constexpr bool is_data = false;
};

template <class T>
struct TermFetch<Without<T>> : ComponentFetch<T, false> {
    static constexpr bool is_data = false;
    bool match(Entity e, std::size_t hint, std::uint32_t& row) const {
        ComponentFetch<T, false>::match(e, hint, row);
        return row == kNoRow;
    }
};

template <class T, bool Added>
struct ChangeFetch : ComponentFetch<T, true> {
    static constexpr bool is_data = false;
    static constexpr bool blind_driver = false;
    bool match(Entity e, std::size_t hint, std::uint32_t& row) const {
        if (!ComponentFetch<T, true>::match(e, hint, row)) return false;
        Tick t = Added ? this->s->added_data()[row] : this->changed[row];
        return t > this->ticks.last_run;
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
    std::tuple<TermFetch<F>...> parts;
    void init(World& w, QueryTicks t) {
        std::apply([&](auto&... p) { (p.init(w, t), ...); }, parts);
    }
    bool required() const { return false; }
    StorageBase* driver() const { return nullptr; }
    bool match(Entity e, std::size_t hint, std::uint32_t&) const {
        return std::apply([&](const auto&... p) { return (test(p, e, hint) || ...); }, parts);
    }
    template <class P>
    static bool test(const P& p, Entity e, std::size_t hint) {
        std::uint32_t row;
        return (!p.required() || p.driver()) && p.match(e, hint, row);
    }
};

template <class F, bool = F::is_data>
struct RowPart {
    using type = std::tuple<>;
};
template <class F>
struct RowPart<F, true> {
    using type = std::tuple<decltype(std::declval<const F&>().get(Entity{}, 0))>;
};

// The row type: data terms' get() results, in order.
template <class... Terms>
struct RowOf {
    using type = decltype(std::tuple_cat(std::declval<typename RowPart<TermFetch<Terms>>::type>()...));
};

template <class T>
auto get_if_data(const T& f, Entity e, std::uint32_t row) {
    if constexpr (T::is_data)
        return std::tuple<decltype(f.get(e, row))>(f.get(e, row));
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

    Query(World& world, QueryTicks ticks) : world_(&world) {
        std::apply([&](auto&... f) { (f.init(world, ticks), ...); }, fetches_);
        bool missing = false;
        std::apply([&](const auto&... f) { (pick_driver(f, missing), ...); }, fetches_);
        if (missing) empty_ = true;
        // Without a required component the query walks every alive entity.
        if (!driver_ && !empty_) world.for_each_entity([&](Entity e) { all_.push_back(e); });
        // Rows where every required component sits at the driver's row need no tests.
        if (driver_ && !empty_) {
            aligned_end_ = driver_->size();
            std::apply([&](const auto&... f) { (narrow_aligned(f), ...); }, fetches_);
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
        Row operator*() const {
            if (fast()) return Query::row_of(*f_, Entity{}, aligned_rows(pos_));
            return Query::row_of(*f_, entities_[pos_], rows_);
        }
        iterator& operator++() {
            ++pos_;
            if (!fast()) settle();
            return *this;
        }
        bool operator==(const iterator& o) const { return pos_ == o.pos_; }

    private:
        // In aligned rows of a query of plain component terms every row matches, with no tests.
        bool fast() const { return kAllBlind && __builtin_expect(pos_ < aligned_end_, 1); }
        void settle() {
            auto [pos, rows] = Query::find_match(*f_, entities_, pos_, end_, aligned_end_);
            pos_ = pos;
            rows_ = rows;
        }
        const Fetches* f_ = nullptr;
        const Entity* entities_ = nullptr;
        std::size_t pos_ = 0, end_ = 0, aligned_end_ = 0;
        Rows rows_{};
    };

    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, end_pos()); }

    std::optional<Row> get(Entity e) const {
        Rows rows{};
        if (empty_ || !world_->alive(e) || !matches(fetches_, e, detail::kNoRow, rows)) return std::nullopt;
        return row_of(fetches_, e, rows);
    }
    bool contains(Entity e) const {
        Rows rows{};
        return !empty_ && world_->alive(e) && matches(fetches_, e, detail::kNoRow, rows);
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
    static constexpr bool kAllBlind = (detail::TermFetch<Terms>::blind_driver && ...);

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
    [[gnu::noinline]] static Found find_match(const Fetches& f, const Entity* entities, std::size_t pos,
                                              std::size_t end, std::size_t aligned_end) {
        Rows rows{};
        for (; pos < end; ++pos)
            if (matches(f, entities[pos], pos, rows, pos < aligned_end)) break;
        return {pos, rows};
    }
    // `aligned`: the hint row is known to hold e in every required component's storage.
    static bool matches(const Fetches& f, Entity e, std::size_t hint, Rows& rows, bool aligned = false) {
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            return (match_one(std::get<I>(f), e, hint, rows[I], aligned) && ...);
        }(std::index_sequence_for<Terms...>{});
    }
    template <class F>
    static bool match_one(const F& f, Entity e, std::size_t hint, std::uint32_t& row, bool aligned) {
        if constexpr (F::blind_driver) {
            if (aligned) {
                row = static_cast<std::uint32_t>(hint);
                return true;
            }
        }
        return f.match(e, hint, row);
    }
    static Row row_of(const Fetches& f, Entity e, const Rows& rows) {
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            return std::tuple_cat(detail::get_if_data(std::get<I>(f), e, rows[I])...);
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
    const Entity* entities() const { return driver_ ? driver_->entities().data() : all_.data(); }

    World* world_;
    Fetches fetches_;
    detail::StorageBase* driver_ = nullptr;
    std::size_t aligned_end_ = 0;  // rows below it hold the same entity in every required storage
    bool empty_ = false;
    std::vector<Entity> all_;  // filled only when no term names a required component
};

template <class... Terms>
Query<Terms...> World::query() {
    return Query<Terms...>(*this, {0, change_tick()});
}

}  // namespace engine
