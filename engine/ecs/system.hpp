// Systems: plain functions (or lambdas) whose parameters the engine fetches on every run.
//
//   void refresh(Commands commands, Res<Time> time, ResMut<Timer> timer, OptRes<Token> token,
//                Query<Entity, const Position> q, MessageReader<Ev> in, MessageWriter<Out> out,
//                Local<int> runs);
//   void rebuild(World& world, SystemTicks ticks, Local<Cache> cache);   // an exclusive system
// Parameters: Commands; Res<T>, ResMut<T> (required: a fatal stop names T when absent);
// OptRes<T>, OptResMut<T> (test with `if (r)`); Query<...>; MessageReader<T>, MessageWriter<T>;
// Local<T> (kept by this system between runs); World& (exclusive access); On<E> (observers);
// SystemTicks (this run's and the previous run's change ticks); State<S>, NextState<S>
// (engine/app/state.hpp). New kinds specialise engine::SystemParam.
// World& takes only Commands, Local<T>, On<E> and SystemTicks beside it (a compile error
// otherwise): a structural change through the world would leave a fetched query or resource
// dangling. An exclusive system builds its queries from the world as it needs them:
// `Query<...>(world, ticks)` sees Added/Changed since its last run.
#pragma once

#include "engine/ecs/commands.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/symbol_name.hpp"
#include "engine/ecs/world.hpp"

#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace engine {

// A required resource, read only. `->`/`*` read; is_added()/is_changed() since this system's last run.
template <class T>
class Res {
public:
    Res(const T* value, const detail::StoredTicks* ticks, Tick last_run, Tick this_run)
        : value_(value), ticks_(ticks), last_run_(last_run), this_run_(this_run) {}
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_; }
    const T& get() const { return *value_; }
    bool is_added() const { return detail::widen(ticks_->added, this_run_) > last_run_; }
    bool is_changed() const { return detail::widen(ticks_->changed, this_run_) > last_run_; }
    explicit operator bool() const { return value_ != nullptr; }

private:
    const T* value_;
    const detail::StoredTicks* ticks_;
    Tick last_run_, this_run_;
};

// A resource that may be absent.
template <class T>
class OptRes : public Res<T> {
public:
    using Res<T>::Res;
};

// A required resource with write access: like Mut<T>, only get_mut()/set()/set_if_neq() mark it.
template <class T>
class ResMut : public Mut<T> {
public:
    using Mut<T>::Mut;
};

template <class T>
class OptResMut : public Mut<T> {
public:
    using Mut<T>::Mut;
};

// State kept by one system between its runs (default-constructed before the first run).
template <class T>
class Local {
public:
    explicit Local(T* value) : value_(value) {}
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }
    T& get() const { return *value_; }

private:
    T* value_;
};

// The change ticks of one system run: `last_run` is this system's previous run (0 before the first).
using SystemTicks = QueryTicks;

// What a system run sees.
struct SystemContext {
    World& world;
    detail::CommandQueue& commands;
    QueryTicks ticks;
    void* event = nullptr;  // the On<E> of an observer run
    std::string_view system_name;
};

// How one parameter kind is fetched: a State kept in the system, and fetch(State&, ctx).
template <class P>
struct SystemParam {
    static_assert(sizeof(P) == 0, "not a system parameter type");
};

namespace detail {
[[noreturn]] void missing_system_resource(std::string_view system, std::string_view type);
}

template <>
struct SystemParam<Commands> {
    struct State {};
    static Commands fetch(State&, SystemContext& c) { return Commands(c.world, c.commands); }
};

template <>
struct SystemParam<World> {
    struct State {};
    static World& fetch(State&, SystemContext& c) { return c.world; }
};

template <>
struct SystemParam<SystemTicks> {
    struct State {};
    static SystemTicks fetch(State&, SystemContext& c) { return c.ticks; }
};

// Parameters that hold nothing into the world's storage, so they may sit beside World&.
template <class P>
struct SafeBesideWorld : std::false_type {};
template <>
struct SafeBesideWorld<World> : std::true_type {};
template <>
struct SafeBesideWorld<Commands> : std::true_type {};
template <>
struct SafeBesideWorld<SystemTicks> : std::true_type {};
template <class T>
struct SafeBesideWorld<Local<T>> : std::true_type {};

template <class T>
struct SystemParam<Res<T>> {
    struct State {};
    static Res<T> fetch(State&, SystemContext& c) {
        const T* v = c.world.get_resource<T>();
        if (!v) detail::missing_system_resource(c.system_name, type_name<T>());
        return Res<T>(v, c.world.stored_resource_ticks<T>(), c.ticks.last_run, c.ticks.this_run);
    }
};

template <class T>
struct SystemParam<OptRes<T>> {
    struct State {};
    static OptRes<T> fetch(State&, SystemContext& c) {
        return OptRes<T>(c.world.get_resource<T>(), c.world.stored_resource_ticks<T>(), c.ticks.last_run, c.ticks.this_run);
    }
};

template <class T>
struct SystemParam<ResMut<T>> {
    struct State {};
    static ResMut<T> fetch(State&, SystemContext& c) {
        T* v = c.world.get_resource_mut_unmarked<T>();
        if (!v) detail::missing_system_resource(c.system_name, type_name<T>());
        return ResMut<T>(v, c.world.stored_resource_ticks<T>(), c.ticks.last_run, c.ticks.this_run);
    }
};

template <class T>
struct SystemParam<OptResMut<T>> {
    struct State {};
    static OptResMut<T> fetch(State&, SystemContext& c) {
        T* v = c.world.get_resource_mut_unmarked<T>();
        if (!v) return OptResMut<T>();
        return OptResMut<T>(v, c.world.stored_resource_ticks<T>(), c.ticks.last_run, c.ticks.this_run);
    }
};

template <class T>
struct SystemParam<Local<T>> {
    struct State {
        std::optional<T> value;
    };
    static Local<T> fetch(State& s, SystemContext&) {
        if (!s.value) s.value.emplace();
        return Local<T>(&*s.value);
    }
};

template <class... Terms>
struct SystemParam<Query<Terms...>> {
    struct State {};
    static Query<Terms...> fetch(State&, SystemContext& c) { return Query<Terms...>(c.world, c.ticks); }
};

template <class T>
struct SystemParam<MessageReader<T>> {
    struct State {
        std::uint64_t cursor = 0;
    };
    static MessageReader<T> fetch(State& s, SystemContext& c) { return MessageReader<T>(&c.world.messages<T>(), &s.cursor); }
};

template <class T>
struct SystemParam<MessageWriter<T>> {
    struct State {};
    static MessageWriter<T> fetch(State&, SystemContext& c) { return MessageWriter<T>(&c.world.messages<T>()); }
};

namespace detail {

template <class R, class... P>
struct Signature {
    using Ret = R;
    using Params = std::tuple<P...>;
};
template <class C, class R, class... P>
Signature<R, P...> signature_of(R (C::*)(P...) const);
template <class C, class R, class... P>
Signature<R, P...> signature_of(R (C::*)(P...));

// The signature of a function pointer or of a class with one operator(); none otherwise.
template <class F, class = void>
struct SignatureOfImpl {};
template <class R, class... P>
struct SignatureOfImpl<R (*)(P...), void> {
    using type = Signature<R, P...>;
};
template <class F>
struct SignatureOfImpl<F, std::void_t<decltype(&F::operator())>> {
    using type = decltype(signature_of(&F::operator()));
};
template <class F>
using SignatureOf = typename SignatureOfImpl<std::decay_t<F>>::type;

// Identifies a system for before/after: a function's address, or a per-type tag for lambdas.
template <class F>
const void* system_key(const F& f) {
    if constexpr (std::is_pointer_v<F>) {
        return reinterpret_cast<const void*>(f);
    } else {
        static const char tag = 0;
        return &tag;
    }
}

template <class F>
const void* key_of(const F& f) {
    if constexpr (std::is_function_v<F>)
        return system_key(&f);
    else
        return system_key(f);
}

template <class P>
using ParamKey = std::remove_cvref_t<P>;

// A callable run with fetched parameters; R is void for systems and observers, bool for conditions.
template <class R>
class SystemBase {
public:
    virtual ~SystemBase() = default;
    virtual R run(World& world, CommandQueue& commands, void* event = nullptr) = 0;
    const void* key() const { return key_; }
    std::string_view name() const { return name_; }
    // The function's name where the program's symbols give it (slow: for error messages).
    std::string display_name() const { return system_display_name(key_, is_function_, name_); }

protected:
    const void* key_ = nullptr;
    std::string_view name_;
    bool is_function_ = false;
};

template <class F, class R, class Params>
class FunctionSystem;

// Whether a parameter list keeps World& apart from everything that could dangle.
template <class Params>
struct SafeParams;
template <class... P>
struct SafeParams<std::tuple<P...>> {
    static constexpr bool value =
        !(std::is_same_v<ParamKey<P>, World> || ...) || (SafeBesideWorld<ParamKey<P>>::value && ...);
};
template <class F>
inline constexpr bool kSafeSystem = SafeParams<typename SignatureOf<F>::Params>::value;

template <class F, class R, class... P>
class FunctionSystem<F, R, std::tuple<P...>> final : public SystemBase<R> {
    static_assert(SafeParams<std::tuple<P...>>::value,
                  "a system taking World& may take only Commands, Local<T>, On<E> and SystemTicks beside it: "
                  "queries and resources fetched before the run would dangle after a structural change; "
                  "build them from the world inside the system");

public:
    explicit FunctionSystem(F f) : f_(std::move(f)) {
        this->key_ = system_key(f_);
        this->name_ = type_name<F>();
        this->is_function_ = std::is_pointer_v<F>;
    }
    R run(World& world, CommandQueue& commands, void* event) override {
        Tick this_run = world.change_tick();
        SystemContext ctx{world, commands, {last_run_, this_run}, event, this->name_};
        struct Advance {
            World& w;
            Tick& last;
            Tick now;
            ~Advance() {
                last = now;
                w.increment_change_tick();
            }
        } advance{world, last_run_, this_run};
        return call(ctx, std::index_sequence_for<P...>{});
    }

private:
    template <std::size_t... I>
    R call(SystemContext& ctx, std::index_sequence<I...>) {
        if constexpr (sizeof...(P) == 0) {
            (void)ctx;
            return static_cast<R>(f_());
        } else {
            return static_cast<R>(f_(SystemParam<ParamKey<P>>::fetch(std::get<I>(states_), ctx)...));
        }
    }
    F f_;
    std::tuple<typename SystemParam<ParamKey<P>>::State...> states_;
    Tick last_run_ = 0;
};

template <class R, class F>
std::unique_ptr<SystemBase<R>> make_system(F&& f) {
    using Fn = std::decay_t<F>;
    return std::make_unique<FunctionSystem<Fn, R, typename SignatureOf<Fn>::Params>>(std::forward<F>(f));
}

}  // namespace detail
}  // namespace engine
