// Scheduling: system configs, run conditions and the per-stage schedule.
//
//   app.add_systems(Update, system(refresh_rows).run_if(in_state(S::ShowLobbies) && resource_changed<Lobbies>)
//                              .after(fetch_rows));
//   app.add_systems(OnEnter{S::ShowLobbies}, chain(spawn_ui, refresh_rows));   // commands applied between
//   app.add_systems(Update, group(resize_a, resize_b).run_if(on_message<WindowResized>));  // evaluated once
// Conditions: in_state(s), resource_exists<T>, resource_changed<T>, resource_added<T>,
// on_message<T> (its own cursor: true when an unread message exists, and marks them read),
// any_with_component<T>, or any function returning bool that takes system parameters
// (wrap it as Condition(f) to combine it first); combine with &&, || and ! (short-circuit).
// Each condition instance keeps its own last-run tick, so resource_changed means "since this
// condition last ran".
#pragma once

#include "engine/app/sets.hpp"
#include "engine/app/state.hpp"
#include "engine/ecs/system.hpp"

#include <array>
#include <concepts>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace engine {

namespace detail {
// One instantiated condition with its state.
class ConditionNode {
public:
    virtual ~ConditionNode() = default;
    virtual bool eval(World& world, CommandQueue& commands) = 0;
};
}  // namespace detail

template <class F>
concept ConditionFunction = requires { typename detail::SignatureOf<F>::Ret; } &&
                            std::same_as<typename detail::SignatureOf<F>::Ret, bool>;

// A run condition: a recipe; each system or group it is attached to gets its own instance.
class Condition {
public:
    using Factory = std::function<std::unique_ptr<detail::ConditionNode>()>;

    template <class F>
        requires ConditionFunction<std::decay_t<F>>
    Condition(F f);  // NOLINT: implicit, so functions combine with && || !
    explicit Condition(Factory make) : make_(std::move(make)) {}

    std::unique_ptr<detail::ConditionNode> instantiate() const { return make_(); }

private:
    Factory make_;
};

Condition operator&&(const Condition& a, const Condition& b);
Condition operator||(const Condition& a, const Condition& b);
Condition operator!(const Condition& a);

namespace detail {
class FunctionCondition final : public ConditionNode {
public:
    explicit FunctionCondition(std::unique_ptr<SystemBase<bool>> s) : system_(std::move(s)) {}
    bool eval(World& world, CommandQueue& commands) override { return system_->run(world, commands); }

private:
    std::unique_ptr<SystemBase<bool>> system_;
};
}  // namespace detail

template <class F>
    requires ConditionFunction<std::decay_t<F>>
Condition::Condition(F f)
    : make_([f = std::move(f)]() -> std::unique_ptr<detail::ConditionNode> {
          return std::make_unique<detail::FunctionCondition>(detail::make_system<bool>(f));
      }) {}

template <class S>
Condition in_state(S s) {
    return Condition([s](OptRes<State<S>> state) { return state && state->get() == s; });
}

// Tags that turn into conditions (in this namespace, so that &&, || and ! find them).
template <class T>
struct ResourceExistsCondition {
    operator Condition() const {  // NOLINT
        return Condition([](OptRes<T> r) { return static_cast<bool>(r); });
    }
};
template <class T>
struct ResourceChangedCondition {
    operator Condition() const {  // NOLINT
        return Condition([](OptRes<T> r) { return r && r.is_changed(); });
    }
};
template <class T>
struct ResourceAddedCondition {
    operator Condition() const {  // NOLINT
        return Condition([](OptRes<T> r) { return r && r.is_added(); });
    }
};
template <class T>
struct OnMessageCondition {
    operator Condition() const {  // NOLINT
        return Condition([](MessageReader<T> r) {
            bool any = !r.is_empty();
            r.clear();
            return any;
        });
    }
};
template <class T>
struct AnyWithComponentCondition {
    operator Condition() const {  // NOLINT
        return Condition([](Query<With<T>> q) { return !q.empty(); });
    }
};

template <class T>
inline constexpr ResourceExistsCondition<T> resource_exists{};
template <class T>
inline constexpr ResourceChangedCondition<T> resource_changed{};
template <class T>
inline constexpr ResourceAddedCondition<T> resource_added{};
template <class T>
inline constexpr OnMessageCondition<T> on_message{};
template <class T>
inline constexpr AnyWithComponentCondition<T> any_with_component{};

// One system with its conditions and order constraints.
class SystemConfig {
public:
    template <class F>
        requires(!std::same_as<std::decay_t<F>, SystemConfig>)
    explicit SystemConfig(F&& f) : system_(detail::make_system<void>(std::forward<F>(f))) {}

    SystemConfig&& run_if(Condition c) && {
        conditions_.push_back(std::move(c));
        return std::move(*this);
    }
    template <class F>
    SystemConfig&& before(const F& other) && {
        before_.push_back(detail::key_of(other));
        return std::move(*this);
    }
    template <class F>
    SystemConfig&& after(const F& other) && {
        after_.push_back(detail::key_of(other));
        return std::move(*this);
    }
    // Sets: membership, and order against every system of a set (sets.hpp).
    SystemConfig&& in_set(SystemSet set) && {
        in_sets_.push_back(set.name);
        return std::move(*this);
    }
    SystemConfig&& before(SystemSet set) && {
        before_sets_.push_back(set.name);
        return std::move(*this);
    }
    SystemConfig&& after(SystemSet set) && {
        after_sets_.push_back(set.name);
        return std::move(*this);
    }

private:
    friend class SystemConfigs;
    friend class Schedule;
    std::unique_ptr<detail::SystemBase<void>> system_;
    std::vector<Condition> conditions_;
    std::vector<const void*> before_, after_;
    std::vector<std::string_view> in_sets_, before_sets_, after_sets_;
};

// Several systems: a chain (in order, commands applied between) or a group (shared conditions,
// evaluated once per stage run).
class SystemConfigs {
public:
    SystemConfigs() = default;
    SystemConfigs(SystemConfig s) { systems_.push_back({std::move(s), {}, false, {}}); }  // NOLINT
    template <class F>
        requires(!std::same_as<std::decay_t<F>, SystemConfig> && !std::same_as<std::decay_t<F>, SystemConfigs>)
    SystemConfigs(F&& f) : SystemConfigs(SystemConfig(std::forward<F>(f))) {}  // NOLINT

    SystemConfigs&& run_if(Condition c) && {
        shared_.push_back(std::move(c));
        return std::move(*this);
    }
    template <class F>
    SystemConfigs&& before(const F& other) && {
        for (auto& s : systems_) s.config.before_.push_back(detail::key_of(other));
        return std::move(*this);
    }
    template <class F>
    SystemConfigs&& after(const F& other) && {
        for (auto& s : systems_) s.config.after_.push_back(detail::key_of(other));
        return std::move(*this);
    }
    SystemConfigs&& in_set(SystemSet set) && {
        for (auto& s : systems_) s.config.in_sets_.push_back(set.name);
        return std::move(*this);
    }
    SystemConfigs&& before(SystemSet set) && {
        for (auto& s : systems_) s.config.before_sets_.push_back(set.name);
        return std::move(*this);
    }
    SystemConfigs&& after(SystemSet set) && {
        for (auto& s : systems_) s.config.after_sets_.push_back(set.name);
        return std::move(*this);
    }

    // Builds a chain or group from parts.
    static SystemConfigs join(std::vector<SystemConfigs> parts, bool chained);

private:
    friend class Schedule;
    struct Item {
        SystemConfig config;
        std::vector<std::size_t> after_items;  // indexes into systems_ (chains)
        bool flush_after = false;
        std::uint64_t chain = 0;  // the outermost chain holding it (0: none)
        std::vector<std::shared_ptr<std::vector<Condition>>> groups;  // shared conditions
    };
    std::vector<Item> systems_;
    std::vector<Condition> shared_;
};

template <class F>
SystemConfig system(F&& f) {
    return SystemConfig(std::forward<F>(f));
}

// run_if(f, cond) is system(f).run_if(cond).
template <class F>
SystemConfig run_if(F&& f, Condition c) {
    return SystemConfig(std::forward<F>(f)).run_if(std::move(c));
}

template <class... Items>
SystemConfigs chain(Items&&... items) {
    // Made in an array, then moved: constructing them in the vector's storage draws a false
    // -Warray-bounds from GCC 12 at -O3.
    std::array<SystemConfigs, sizeof...(Items)> made{SystemConfigs(std::forward<Items>(items))...};
    std::vector<SystemConfigs> parts(std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
    return SystemConfigs::join(std::move(parts), true);
}

template <class... Items>
SystemConfigs group(Items&&... items) {
    // Made in an array, then moved: constructing them in the vector's storage draws a false
    // -Warray-bounds from GCC 12 at -O3.
    std::array<SystemConfigs, sizeof...(Items)> made{SystemConfigs(std::forward<Items>(items))...};
    std::vector<SystemConfigs> parts(std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
    return SystemConfigs::join(std::move(parts), false);
}

// The systems of one stage (or OnEnter/OnExit schedule), run in a fixed order: registration
// order, moved only as far as before/after and chains require.
class Schedule {
public:
    void add(SystemConfigs configs);
    // Runs every system whose conditions hold, then applies the queued commands.
    void run(World& world, std::uint64_t run_id);
    bool empty() const { return entries_.empty(); }
    // Whether systems were added since the order was last settled.
    bool dirty() const { return dirty_; }
    // (system, key) of every before/after constraint naming no system of this schedule.
    std::vector<std::pair<const detail::SystemBase<void>*, const void*>> foreign_order_keys() const;
    // This schedule's system with that key, if any.
    const detail::SystemBase<void>* find(const void* key) const;
    // Orders sets: every system of a later set runs after every system of the earlier ones.
    void order_sets(std::vector<std::string_view> sets);
    // (system, set) of every set a system of this schedule joins or orders itself against.
    std::vector<std::pair<const detail::SystemBase<void>*, std::string_view>> set_references() const;

private:
    struct GroupCondition {
        std::vector<std::unique_ptr<detail::ConditionNode>> nodes;
        std::uint64_t evaluated_in = UINT64_MAX;
        bool result = false;
    };
    struct Entry {
        std::unique_ptr<detail::SystemBase<void>> system;
        std::vector<std::unique_ptr<detail::ConditionNode>> conditions;
        std::vector<std::shared_ptr<GroupCondition>> groups;
        std::vector<const void*> before, after;
        std::vector<std::string_view> in_sets, before_sets, after_sets;
        std::vector<std::size_t> after_entries;  // from chains
        bool flush_after = false;
        std::uint64_t chain = 0;
        // The commands this system (and its conditions) queued in this run: a chain's flush
        // applies those of its own earlier systems only, the stage's end all of them in run order.
        std::unique_ptr<detail::CommandQueue> queue = std::make_unique<detail::CommandQueue>();
    };
    void sort();
    [[noreturn]] void fatal_cycle(const std::vector<std::vector<std::size_t>>& deps, const std::vector<bool>& done) const;
    bool should_run(Entry& e, World& world, std::uint64_t run_id);

    std::vector<Entry> entries_;
    std::vector<std::size_t> order_;
    std::vector<std::string_view> set_order_;
    std::vector<std::size_t> pending_;  // entries holding commands in this run, in run order
    bool dirty_ = false;
};

}  // namespace engine
