/*
 * Runs an application frame by frame, with systems grouped into schedules. Systems arrive as
 * SystemConfigs, and Schedule::add turns them into entries and marks the schedule dirty. The next
 * run through App checks that order constraints stay within one stage, then Schedule::run sorts
 * the entries and executes them. Systems queue commands, which reach the World at chain boundaries
 * or at the end of the schedule. App::update advances the clocks, runs the stages and state
 * transitions in a fixed order and then looks for an AppExit, which ends App::run.
 */
#include "engine/app/app.hpp"

#include "engine/app/diagnostics.hpp"
#include "engine/app/random.hpp"
#include "engine/app/testing.hpp"
#include "engine/log/log.hpp"

#include <algorithm>
#include <atomic>
#include <numeric>
#include <random>

#include <fmt/ranges.h>

namespace engine {

// ---- conditions

namespace {
// Serves both "and" and "or": or_ selects which first result settles the answer. For "or" a true
// first result is returned at once, for "and" a false one. The second condition is then not
// evaluated, so any state it keeps does not advance in that run.
class AndNode final : public detail::ConditionNode {
public:
    AndNode(std::unique_ptr<ConditionNode> a, std::unique_ptr<ConditionNode> b, bool is_or)
        : a_(std::move(a)), b_(std::move(b)), or_(is_or) {}
    bool eval(World& w, detail::CommandQueue& q) override {
        bool first = a_->eval(w, q);
        if (or_ ? first : !first) return first;
        return b_->eval(w, q);
    }

private:
    std::unique_ptr<ConditionNode> a_, b_;
    bool or_;
};

class NotNode final : public detail::ConditionNode {
public:
    explicit NotNode(std::unique_ptr<ConditionNode> a) : a_(std::move(a)) {}
    bool eval(World& w, detail::CommandQueue& q) override { return !a_->eval(w, q); }

private:
    std::unique_ptr<ConditionNode> a_;
};
}  // namespace

Condition operator&&(const Condition& a, const Condition& b) {
    // The factory holds copies of both conditions and builds a new tree of nodes at each
    // instantiation. A condition used for several systems thus gets separate nodes, and state kept
    // in one is not seen by another.
    return Condition(Condition::Factory([a, b] { return std::make_unique<AndNode>(a.instantiate(), b.instantiate(), false); }));
}
Condition operator||(const Condition& a, const Condition& b) {
    return Condition(Condition::Factory([a, b] { return std::make_unique<AndNode>(a.instantiate(), b.instantiate(), true); }));
}
Condition operator!(const Condition& a) {
    return Condition(Condition::Factory([a] { return std::make_unique<NotNode>(a.instantiate()); }));
}

// ---- system configs and schedules

SystemConfigs SystemConfigs::join(std::vector<SystemConfigs> parts, bool chained) {
    // Numbering starts at 1 because 0 marks a system outside any chain. The counter is shared by
    // the whole process, so chains joined in different places never get the same number.
    static std::atomic<std::uint64_t> next_chain{1};
    const std::uint64_t chain = chained ? next_chain++ : 0;
    SystemConfigs out;
    std::vector<std::size_t> previous;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        auto& part = parts[k];
        std::shared_ptr<std::vector<Condition>> shared;
        // The conditions of a part move into one shared vector that each of its systems points to.
        // Schedule::add later recognises the group by that pointer and evaluates it once for all
        // of them.
        if (!part.shared_.empty()) shared = std::make_shared<std::vector<Condition>>(std::move(part.shared_));
        std::size_t offset = out.systems_.size();
        std::vector<std::size_t> current;
        for (auto& item : part.systems_) {
            // Indexes in a part count from its own first system. With two systems already in out,
            // an index of 0 becomes 2.
            for (auto& a : item.after_items) a += offset;
            if (chained) {
                // Each system waits for all systems of the part before it, while systems inside
                // one part stay free of each other. Commands are flushed after every part but the
                // last: with A, B and C, B sees what A queued and C sees what B queued.
                item.after_items.insert(item.after_items.end(), previous.begin(), previous.end());
                if (k + 1 < parts.size()) item.flush_after = true;
                // Overwrites the number from an inner chain, so a chain nested in another flushes
                // together with the outer one. An unchained join leaves the numbers alone.
                item.chain = chain;
            }
            if (shared) item.groups.push_back(shared);
            current.push_back(out.systems_.size());
            out.systems_.push_back(std::move(item));
        }
        previous = std::move(current);
    }
    return out;
}

void Schedule::add(SystemConfigs configs) {
    std::shared_ptr<std::vector<Condition>> top;
    if (!configs.shared_.empty()) top = std::make_shared<std::vector<Condition>>(std::move(configs.shared_));
    // One GroupCondition is made per shared vector and per call, found again by the vector's
    // address. The addresses stay valid because the configs and top hold the vectors until the
    // function ends.
    std::vector<std::pair<const std::vector<Condition>*, std::shared_ptr<GroupCondition>>> instances;
    auto instance_of = [&](const std::shared_ptr<std::vector<Condition>>& g) {
        for (auto& [key, inst] : instances)
            if (key == g.get()) return inst;
        auto inst = std::make_shared<GroupCondition>();
        for (auto& c : *g) inst->nodes.push_back(c.instantiate());
        instances.emplace_back(g.get(), inst);
        return inst;
    };
    std::size_t base = entries_.size();
    for (auto& item : configs.systems_) {
        Entry e;
        e.system = std::move(item.config.system_);
        for (auto& c : item.config.conditions_) e.conditions.push_back(c.instantiate());
        // The outermost group goes last, so should_run tests the inner groups first and skips this
        // one as soon as an inner group is false.
        if (top) item.groups.push_back(top);
        for (auto& g : item.groups) e.groups.push_back(instance_of(g));
        e.before = std::move(item.config.before_);
        e.after = std::move(item.config.after_);
        e.in_sets = std::move(item.config.in_sets_);
        e.before_sets = std::move(item.config.before_sets_);
        e.after_sets = std::move(item.config.after_sets_);
        // Item indexes count from the start of these configs. With 10 entries already in the
        // schedule, item 2 is entry 12.
        for (auto a : item.after_items) e.after_entries.push_back(base + a);
        e.flush_after = item.flush_after;
        e.chain = item.chain;
        entries_.push_back(std::move(e));
    }
    dirty_ = true;
}

void Schedule::order_sets(std::vector<std::string_view> sets) {
    set_order_ = std::move(sets);
    dirty_ = true;
}

namespace {
template <class V, class T>
bool holds(const V& values, const T& v) {
    return std::find(values.begin(), values.end(), v) != values.end();
}
}  // namespace

// Turns every kind of constraint into a list of entries that must run first, then repeatedly takes
// the first entry whose list is done. Registration order therefore decides between systems that no
// constraint separates.
void Schedule::sort() {
    const std::size_t n = entries_.size();
    // Each system's latest and earliest position in the set order (its sets may be several).
    std::vector<std::size_t> rank_low(n, SIZE_MAX), rank_high(n, 0);
    std::vector<bool> ranked(n, false);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t r = 0; r < set_order_.size(); ++r)
            if (holds(entries_[i].in_sets, set_order_[r])) {
                rank_low[i] = std::min(rank_low[i], r);
                rank_high[i] = std::max(rank_high[i], r);
                ranked[i] = true;
            }
    std::vector<std::vector<std::size_t>> deps(n);  // deps[i]: entries that run before i
    for (std::size_t i = 0; i < n; ++i) {
        auto& e = entries_[i];
        deps[i].insert(deps[i].end(), e.after_entries.begin(), e.after_entries.end());
        for (std::size_t j = 0; j < n; ++j) {
            if (i == j) continue;
            const Entry& other = entries_[j];
            const void* key_j = other.system->key();
            if (holds(e.after, key_j)) deps[i].push_back(j);
            if (holds(e.before, key_j)) deps[j].push_back(i);
            // Compares the lowest rank of i with the highest of j, so the order applies only when
            // all ranked sets of i come after all those of j. A system in sets 1 and 2 runs after
            // one in set 0, but a system in set 1 is not ordered against one in sets 0 and 1.
            if (ranked[i] && ranked[j] && rank_low[i] > rank_high[j]) deps[i].push_back(j);
            for (std::string_view set : other.in_sets) {
                if (holds(e.after_sets, set)) deps[i].push_back(j);
                if (holds(e.before_sets, set)) deps[j].push_back(i);
            }
        }
    }
    std::vector<bool> done(n, false);
    order_.clear();
    while (order_.size() < n) {
        bool progressed = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (done[i]) continue;
            // With entries 0, 1 and 2, where 0 must follow 2, the first pass takes 1, the next
            // takes 2 and the last takes 0. An entry listed twice in deps does no harm, since only
            // its done flag is read.
            if (std::all_of(deps[i].begin(), deps[i].end(), [&](std::size_t d) { return done[d]; })) {
                done[i] = true;
                order_.push_back(i);
                progressed = true;
                break;  // restart: the earliest registered ready system goes first
            }
        }
        if (!progressed) fatal_cycle(deps, done);
    }
    dirty_ = false;
}

void Schedule::fatal_cycle(const std::vector<std::vector<std::size_t>>& deps, const std::vector<bool>& done) const {
    // Every system left waits for another one left, so walking "waits for" from any of them
    // must come back to a system already seen: that loop is the cycle.
    std::size_t at = 0;
    while (done[at]) ++at;
    std::vector<std::size_t> path;
    std::vector<std::size_t> seen_at(entries_.size(), SIZE_MAX);
    while (seen_at[at] == SIZE_MAX) {
        seen_at[at] = path.size();
        path.push_back(at);
        // The search always finds something: sort calls this only when no entry left is ready, so
        // each of them has at least one unfinished dependency.
        at = *std::find_if(deps[at].begin(), deps[at].end(), [&](std::size_t d) { return !done[d]; });
    }
    // path[seen_at[at]..] waits in turn on the next; print it in run order ("a before b").
    std::string names;
    // Walking backwards turns "waits for" into run order. If the path is A, B, C and C waits for
    // B, the loop starts at index 1 and gives "C -> B -> ", and the line below closes it with C. A
    // only led into the cycle and is left out.
    for (std::size_t k = path.size(); k-- > seen_at[at];) names += entries_[path[k]].system->display_name() + " -> ";
    names += entries_[path.back()].system->display_name();
    log::fatal("System order constraints form a cycle: {}", names);
}

// Collects constraints that name a system not in this schedule. sort finds no match for them and
// would ignore them silently, so App looks them up in the other schedules.
std::vector<std::pair<const detail::SystemBase<void>*, const void*>> Schedule::foreign_order_keys() const {
    std::vector<std::pair<const detail::SystemBase<void>*, const void*>> out;
    auto local = [&](const void* key) {
        return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.system->key() == key; });
    };
    for (const Entry& e : entries_) {
        for (const void* key : e.after)
            if (!local(key)) out.emplace_back(e.system.get(), key);
        for (const void* key : e.before)
            if (!local(key)) out.emplace_back(e.system.get(), key);
    }
    return out;
}

std::vector<std::pair<const detail::SystemBase<void>*, std::string_view>> Schedule::set_references() const {
    std::vector<std::pair<const detail::SystemBase<void>*, std::string_view>> out;
    for (const Entry& e : entries_)
        for (const auto* list : {&e.in_sets, &e.before_sets, &e.after_sets})
            for (std::string_view set : *list) out.emplace_back(e.system.get(), set);
    return out;
}

const detail::SystemBase<void>* Schedule::find(const void* key) const {
    for (const Entry& e : entries_)
        if (e.system->key() == key) return e.system.get();
    return nullptr;
}

bool Schedule::should_run(Entry& e, World& world, std::uint64_t run_id) {
    for (auto& g : e.groups) {
        // The first system of the group to get here in a run evaluates it, and the others reuse
        // the result, even if an earlier system has changed the world since. This needs a
        // different run_id for each run, which App provides by counting up.
        if (g->evaluated_in != run_id) {
            g->evaluated_in = run_id;
            g->result = std::all_of(g->nodes.begin(), g->nodes.end(), [&](auto& c) { return c->eval(world, *e.queue); });
        }
        if (!g->result) return false;
    }
    for (auto& c : e.conditions)
        if (!c->eval(world, *e.queue)) return false;
    return true;
}

void Schedule::run(World& world, std::uint64_t run_id) {
    if (dirty_) sort();
    // Entries holding commands, in the order they ran (most systems queue nothing).
    std::vector<std::size_t>& pending = pending_;
    pending.clear();
    for (std::size_t i : order_) {
        Entry& e = entries_[i];
        if (should_run(e, world, run_id)) e.system->run(world, *e.queue);
        // Checked even when the system was skipped, because its conditions are given the same
        // queue and may have put commands into it.
        if (!e.queue->empty()) pending.push_back(i);
        if (!e.flush_after) continue;
        for (std::size_t k = 0; k < pending.size();) {
            Entry& earlier = entries_[pending[k]];
            // A flush applies only the queues of its own chain; others wait. With a and c in chain
            // 1 and b in none, a flush after c applies a and c and leaves b pending. The index
            // moves on only when nothing was erased, as erasing shifts the next element into
            // place.
            if (earlier.chain != e.chain) {
                ++k;
                continue;
            }
            pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(k));
            earlier.queue->apply(world);
        }
    }
    // What no chain flushed is applied after the last system, in the order the systems ran. Such
    // commands are invisible to the other systems of this schedule but are in place before the
    // next one.
    for (std::size_t k = 0; k < pending.size(); ++k) entries_[pending[k]].queue->apply(world);
    pending.clear();
}

// ---- app

App::App() : world_(std::make_unique<World>()), stages_(8) {
    World& w = world();
    w.insert_resource(Time{});
    w.insert_resource(RealTime{});
    w.insert_resource(VirtualTime{});
    w.insert_resource(FixedTime{});
    // Seeded differently in each process. headless_app replaces this resource with a fixed seed.
    w.insert_resource(Random(std::random_device{}()));
    w.add_message<AppExit>();
    for (const auto& [stage, order] : frame_pipeline()) schedule(stage).order_sets(order);
}

App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() = default;

Schedule& App::schedule(Stage stage) { return stages_[static_cast<std::size_t>(stage)]; }

Schedule& App::state_schedule(std::size_t type, long long value, bool enter) {
    // Creates an empty schedule on first use. run_state_schedule uses find instead, so that
    // entering a state without systems adds nothing to the map.
    return state_schedules_[{type, value, enter}];
}

// The frame pipeline: the order of the engine's named sets within their stages (sets.hpp).
const std::vector<std::pair<Stage, std::vector<std::string_view>>>& frame_pipeline() {
    static const std::vector<std::pair<Stage, std::vector<std::string_view>>> table = {
        {PreUpdate, {sets::Input.name, sets::Picking.name, sets::NetworkReceive.name}},
        {PostUpdate,
         {sets::TransformPropagation.name, sets::VisibilityPropagation.name, sets::Layout.name, sets::Audio.name}},
        {Last, {sets::NetworkSend.name, sets::Cleanup.name}},
    };
    return table;
}

std::string_view stage_name(Stage stage) {
    switch (stage) {
        case Stage::Startup: return "Startup";
        case Stage::First: return "First";
        case Stage::PreUpdate: return "PreUpdate";
        case Stage::StateTransition: return "StateTransition";
        case Stage::FixedUpdate: return "FixedUpdate";
        case Stage::Update: return "Update";
        case Stage::PostUpdate: return "PostUpdate";
        case Stage::Last: return "Last";
    }
    return "?";
}

namespace {
std::string state_schedule_name(bool enter, long long value) {
    return fmt::format("{}(state {})", enter ? "OnEnter" : "OnExit", value);
}
}  // namespace

void App::check_order_targets(const Schedule& here, const std::string& here_name) const {
    for (const auto& entry : here.foreign_order_keys()) {
        // Plain locals: clang 14 cannot capture structured bindings in a lambda.
        const auto& system = entry.first;
        const auto& key = entry.second;
        auto report = [&](const Schedule& other, const std::string& other_name) {
            const auto* target = other.find(key);
            // A key found in no schedule at all is let pass: the constraint then has no effect,
            // which allows ordering against a system that was not added.
            if (!target) return;
            log::fatal("System order: {} in {} is ordered against {}, which runs in {}; order constraints "
                       "hold within one stage only",
                       system->display_name(), here_name, target->display_name(), other_name);
        };
        for (std::size_t i = 0; i < stages_.size(); ++i)
            if (&stages_[i] != &here) report(stages_[i], std::string(stage_name(static_cast<Stage>(i))));
        for (const auto& [id, schedule] : state_schedules_)
            if (&schedule != &here) report(schedule, state_schedule_name(std::get<2>(id), std::get<1>(id)));
    }
    for (const auto& [system, set] : here.set_references()) {
        for (const auto& [stage, order] : frame_pipeline()) {
            // Only sets from the frame pipeline are checked; other names are accepted. The name of
            // a state schedule never equals a stage name, so a pipeline set used in OnEnter or
            // OnExit is always fatal.
            if (!holds(order, set) || stage_name(stage) == here_name) continue;
            log::fatal("System order: {} in {} names the set {}, which runs in {}", system->display_name(), here_name,
                       set, stage_name(stage));
        }
    }
}

void App::run_state_schedule(std::size_t type, long long value, bool enter) {
    auto it = state_schedules_.find({type, value, enter});
    if (it == state_schedules_.end()) return;
    if (it->second.dirty()) check_order_targets(it->second, state_schedule_name(enter, value));
    it->second.run(world(), ++run_id_);
}

void App::run_stage(Stage stage) {
    Schedule& s = schedule(stage);
    if (s.dirty()) check_order_targets(s, std::string(stage_name(stage)));
    s.run(world(), ++run_id_);
}

void App::run_state_transitions() {
    for (std::size_t i = 0; i < state_drivers_.size(); ++i) {
        // The flag is cleared as it is read, so each driver is told only once that this is its
        // initial pass.
        bool initial = std::exchange(state_drivers_[i].initial_pending, false);
        state_drivers_[i].run(*this, initial);
    }
}

App& App::set_runner(std::function<AppExit(App&)> runner) {
    runner_ = std::move(runner);
    return *this;
}

App& App::use_manual_clock(Duration frame_step) {
    manual_step_ = frame_step;
    return *this;
}

void App::update() {
    if (manual_step_) return update(*manual_step_);
    auto now = std::chrono::steady_clock::now();
    // The first frame has no earlier time to measure from and gets a delta of zero, so time spent
    // before it does not count as a long frame.
    Duration delta = last_frame_ ? Duration(now - *last_frame_) : Duration::zero();
    last_frame_ = now;
    update(delta);
}

void App::update(Duration delta) {
    World& w = world();
    if (!started_) {
        started_ = true;
        // Startup and the first state transitions run before the clocks advance, so the initial
        // states are in place when the first frame proper begins.
        run_stage(Startup);
        run_state_transitions();
    }

    w.get_resource_mut<RealTime>()->advance_by(delta);
    auto& virt = *w.get_resource_mut<VirtualTime>();
    virt.advance_by(delta);
    *w.get_resource_mut<Time>() = virt;
    // Messages age only after a frame in which FixedUpdate ran. When frames are shorter than the
    // fixed step, several can pass without one, and ageing them each time could drop a message
    // before fixed systems have read it.
    if (fixed_ran_) w.update_messages();
    fixed_ran_ = false;
    run_stage(First);

    run_stage(PreUpdate);

    run_state_transitions();
    run_stage(StateTransition);

    w.get_resource_mut_unmarked<FixedTime>()->accumulate(delta);
    // Each expend takes one fixed step out of the accumulated time. Starting from nothing, a delta
    // of 2.5 steps runs the stage twice and carries half a step over. Time holds the fixed clock
    // during these runs and is set back to the virtual clock afterwards.
    while (w.get_resource_mut<FixedTime>()->expend()) {
        *w.get_resource_mut<Time>() = w.resource<FixedTime>();
        run_stage(FixedUpdate);
        fixed_ran_ = true;
    }
    *w.get_resource_mut<Time>() = w.resource<VirtualTime>();

    run_stage(Update);
    run_stage(PostUpdate);
    for (auto upkeep : asset_upkeeps_) upkeep(w);
    run_stage(Last);

    auto& exits = w.messages<AppExit>();
    // The cursor is a member, so reading resumes where the last frame stopped. The first exit is
    // kept unless it was a success and a later one reports an error; later errors do not replace
    // an earlier one.
    MessageReader<AppExit> reader(&exits, &exit_cursor_);
    for (const AppExit& e : reader.read())
        if (!exit_ || (exit_->is_success() && !e.is_success())) exit_ = e;
}

void App::advance(Duration d) {
    // Runs whole steps and a shorter last one: 40 ms with a step of 16 ms gives 16, 16 and 8, so
    // the total is exact. The step must be greater than zero or the loop does not end.
    Duration step = manual_step_.value_or(testing::kFrame);
    while (!d.is_zero()) {
        Duration s = std::min(step, d);
        update(s);
        d -= s;
    }
}

AppExit App::run() {
    // A custom runner takes over the loop completely and must call update itself. Without one, an
    // exit takes effect only after the frame that raised it has finished.
    if (runner_) return runner_(*this);
    while (true) {
        update();
        if (exit_) return *exit_;
    }
}

// ---- diagnostics

void Diagnostic::add(double value) {
    history_.push_back(value);
    while (history_.size() > max_history_) history_.pop_front();
    // The first value seeds the average, so it does not climb from zero. After that each value
    // moves it by a fraction: with a smoothing of 0.1, 10 followed by 20 gives 11.
    smoothed_ = smoothed_ ? *smoothed_ + smoothing_ * (value - *smoothed_) : value;
}

std::optional<double> Diagnostic::average() const {
    if (history_.empty()) return std::nullopt;
    return std::accumulate(history_.begin(), history_.end(), 0.0) / static_cast<double>(history_.size());
}

void FrameTimeDiagnosticsPlugin::build(App& app) const {
    app.insert_resource(FrameTimeDiagnostics{{max_history, smoothing}, {max_history, smoothing}});
    app.add_systems(First, [](Res<Time> time, ResMut<FrameTimeDiagnostics> diagnostics) {
        double secs = time->delta_secs_f64();
        // A frame without elapsed time, such as the first, is left out; it would divide by zero
        // below.
        if (secs <= 0) return;
        auto& d = diagnostics.get_mut();
        d.fps.add(1.0 / secs);
        d.frame_time_ms.add(secs * 1000.0);
        // At debug level, the durations of every 60 frames in one line, for measurements of a
        // running client (off at the default level: the line is never built).
        if (!log::enabled(log::Level::debug, kDiagnosticsTarget)) return;
        d.pending_ms.push_back(secs * 1000.0);
        if (d.pending_ms.size() < 60) return;
        log::debug(kDiagnosticsTarget, "Frame times (ms): {:.2f}", fmt::join(d.pending_ms, " "));
        d.pending_ms.clear();
    });
}

// ---- testing

App testing::headless_app() {
    App app;
    app.use_manual_clock(kFrame);
    // Replaces the randomly seeded generator from the constructor. With the fixed frame step as
    // well, test runs repeat exactly as far as time and random numbers are concerned.
    app.insert_resource(Random(0));
    return app;
}

}  // namespace engine
