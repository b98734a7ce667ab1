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

#include <optional>
#include <tuple>
#include <type_traits>

namespace engine {

// Write access to one component or resource. `->` and `*` read and mark nothing; get_mut(),
// set() and set_if_neq() write and mark the value changed (the last only when it differs).
template <class T>
class Mut {
public:
    Mut() = default;
    Mut(T* value, ComponentTicks* ticks, Tick last_run, Tick this_run)
        : value_(value), ticks_(ticks), last_run_(last_run), this_run_(this_run) {}

    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_; }
    T& get_mut() {
        ticks_->changed = this_run_;
        return *value_;
    }
    void set(T v) { get_mut() = std::move(v); }
    // Writes and marks only when the new value differs; true when it wrote.
    bool set_if_neq(const T& v) {
        if (*value_ == v) return false;
        get_mut() = v;
        return true;
    }
    void set_changed() { ticks_->changed = this_run_; }
    // Writes without marking (for a system that must not wake its own change filters).
    T& bypass_change_detection() { return *value_; }
    bool is_added() const { return ticks_->added > last_run_; }
    bool is_changed() const { return ticks_->changed > last_run_; }
    explicit operator bool() const { return value_ != nullptr; }

private:
    T* value_ = nullptr;
    ComponentTicks* ticks_ = nullptr;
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

struct QueryTicks {
    Tick last_run = 0;
    Tick this_run = 0;
};

namespace detail {

constexpr std::uint32_t kNoRow = StorageBase::npos;

// One term's per-iteration state. `driver()` is its storage when every match must have the
// component; match() tests an entity (given the row in the driving storage as a hint) and
// get() fetches the data of the last match.
template <class Term>
struct TermFetch {
    static_assert(sizeof(Term) == 0, "query terms: Entity, const T, Mut<T>, Opt<...>, With, Without, Added, Changed, Or");
};

template <>
struct TermFetch<Entity> {
    static constexpr bool is_data = true;
    Entity e;
    void init(World&, QueryTicks) {}
    bool required() const { return false; }
    StorageBase* driver() const { return nullptr; }
    bool match(Entity entity, std::size_t) {
        e = entity;
        return true;
    }
    Entity get() const { return e; }
};

// The row of one component type in its storage, found by match().
template <class T, bool Required>
struct ComponentFetch {
    static constexpr bool is_data = true;
    ComponentStorage<T>* s = nullptr;
    std::uint32_t row = kNoRow;
    QueryTicks ticks;
    void init(World& w, QueryTicks t) {
        s = w.storage_if<T>();
        ticks = t;
    }
    bool required() const { return Required; }
    StorageBase* driver() const { return Required ? s : nullptr; }
    bool match(Entity e, std::size_t hint) {
        row = s ? s->find(e.index, hint) : kNoRow;
        return !Required || row != kNoRow;
    }
    bool present() const { return row != kNoRow; }
    Mut<T> mut() const { return Mut<T>(&s->at(row), &s->ticks(row), ticks.last_run, ticks.this_run); }
};

template <class T>
struct TermFetch<const T> : ComponentFetch<T, true> {
    const T& get() const { return this->s->at(this->row); }
};
template <class T>
struct TermFetch<Mut<T>> : ComponentFetch<T, true> {
    Mut<T> get() const { return this->mut(); }
};
template <class T>
struct TermFetch<Opt<const T>> : ComponentFetch<T, false> {
    const T* get() const { return this->present() ? &this->s->at(this->row) : nullptr; }
};
template <class T>
struct TermFetch<Opt<Mut<T>>> : ComponentFetch<T, false> {
    Mut<T> get() const { return this->present() ? this->mut() : Mut<T>(); }
};

template <class T>
struct TermFetch<With<T>> {
    static constexpr bool is_data = false;
    StorageBase* s = nullptr;
    void init(World& w, QueryTicks) { s = w.storage_if<T>(); }
    bool required() const { return true; }
    StorageBase* driver() const { return s; }
    bool match(Entity e, std::size_t hint) { return s->find(e.index, hint) != kNoRow; }
};

template <class T>
struct TermFetch<Without<T>> {
    static constexpr bool is_data = false;
    StorageBase* s = nullptr;
    void init(World& w, QueryTicks) { s = w.storage_if<T>(); }
    bool required() const { return false; }
    StorageBase* driver() const { return nullptr; }
    bool match(Entity e, std::size_t hint) { return !s || s->find(e.index, hint) == kNoRow; }
};

template <class T, bool Added>
struct ChangeFetch {
    static constexpr bool is_data = false;
    StorageBase* s = nullptr;
    Tick last_run = 0;
    void init(World& w, QueryTicks t) {
        s = w.storage_if<T>();
        last_run = t.last_run;
    }
    bool required() const { return true; }
    StorageBase* driver() const { return s; }
    bool match(Entity e, std::size_t hint) {
        auto row = s->find(e.index, hint);
        if (row == kNoRow) return false;
        const auto& t = s->ticks(row);
        return (Added ? t.added : t.changed) > last_run;
    }
};
template <class T>
struct TermFetch<Added<T>> : ChangeFetch<T, true> {};
template <class T>
struct TermFetch<Changed<T>> : ChangeFetch<T, false> {};

template <class... F>
struct TermFetch<Or<F...>> {
    static constexpr bool is_data = false;
    std::tuple<TermFetch<F>...> parts;
    void init(World& w, QueryTicks t) {
        std::apply([&](auto&... p) { (p.init(w, t), ...); }, parts);
    }
    bool required() const { return false; }
    StorageBase* driver() const { return nullptr; }
    bool match(Entity e, std::size_t hint) {
        return std::apply([&](auto&... p) { return ((test(p, e, hint)) || ...); }, parts);
    }
    template <class P>
    static bool test(P& p, Entity e, std::size_t hint) {
        return (!p.required() || p.driver()) && p.match(e, hint);
    }
};

template <class Term>
using TermOf = std::remove_cvref_t<Term>;

template <class F, bool = F::is_data>
struct RowPart {
    using type = std::tuple<>;
};
template <class F>
struct RowPart<F, true> {
    using type = std::tuple<decltype(std::declval<const F&>().get())>;
};

// The row type: data terms' get() results, in order.
template <class... Terms>
struct RowOf {
    using type = decltype(std::tuple_cat(std::declval<typename RowPart<TermFetch<Terms>>::type>()...));
};

template <class T>
auto get_if_data(const T& f) {
    if constexpr (T::is_data)
        return std::tuple<decltype(f.get())>(f.get());
    else
        return std::tuple<>();
}

}  // namespace detail

template <class... Terms>
class Query {
public:
    using Row = typename detail::RowOf<Terms...>::type;

    Query(World& world, QueryTicks ticks) : world_(&world) {
        std::apply([&](auto&... f) { (f.init(world, ticks), ...); }, fetches_);
        bool missing = false;
        std::apply([&](auto&... f) { ((pick_driver(f, missing)), ...); }, fetches_);
        if (missing) empty_ = true;
        // Without a required component the query walks every alive entity.
        if (!driver_ && !empty_) world.for_each_entity([&](Entity e) { all_.push_back(e); });
    }

    class iterator {
    public:
        using value_type = Row;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(const Query* q, std::size_t pos)
            : fetches_(q->fetches_), entities_(q->entities()), pos_(pos), end_(q->end_pos()) {
            settle();
        }
        Row operator*() const {
            return std::apply([](const auto&... f) { return std::tuple_cat(detail::get_if_data(f)...); }, fetches_);
        }
        iterator& operator++() {
            ++pos_;
            settle();
            return *this;
        }
        bool operator==(const iterator& o) const { return pos_ == o.pos_; }

    private:
        void settle() {
            while (pos_ < end_) {
                Entity e = entities_[pos_];
                if (std::apply([&](auto&... f) { return (f.match(e, pos_) && ...); }, fetches_)) return;
                ++pos_;
            }
        }
        std::tuple<detail::TermFetch<Terms>...> fetches_;
        const Entity* entities_ = nullptr;
        std::size_t pos_ = 0, end_ = 0;
    };

    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, end_pos()); }

    std::optional<Row> get(Entity e) const {
        if (empty_ || !world_->alive(e)) return std::nullopt;
        auto f = fetches_;
        if (!std::apply([&](auto&... t) { return (t.match(e, detail::kNoRow) && ...); }, f)) return std::nullopt;
        return std::apply([](const auto&... t) { return std::tuple_cat(detail::get_if_data(t)...); }, f);
    }
    bool contains(Entity e) const {
        if (empty_ || !world_->alive(e)) return false;
        auto f = fetches_;
        return std::apply([&](auto&... t) { return (t.match(e, detail::kNoRow) && ...); }, f);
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
    std::size_t end_pos() const {
        if (empty_) return 0;
        return driver_ ? driver_->size() : all_.size();
    }
    const Entity* entities() const { return driver_ ? driver_->entities().data() : all_.data(); }

    World* world_;
    std::tuple<detail::TermFetch<Terms>...> fetches_;
    detail::StorageBase* driver_ = nullptr;
    bool empty_ = false;
    std::vector<Entity> all_;  // filled only when no term names a required component
};

}  // namespace engine
