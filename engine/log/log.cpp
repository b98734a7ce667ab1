/*
 * Filters log lines by target and sends them to a spdlog console and to the live Capture objects,
 * and stops the program on fatal errors. One process-wide State, guarded by its mutex, holds the
 * filter, the captures, the fatal hook and the console. The logging templates ask detail::wanted()
 * before formatting, then write() decides again for each receiver. Code that holds the state mutex
 * must not log, since write() locks it too.
 */
#include "engine/log/log.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace engine::log {

// The lines have their own mutex, so reading a capture does not take the global one. Where both
// are needed, the state mutex is locked first; keep that order to avoid a deadlock.
struct Capture::Impl {
    Level min_level;
    mutable std::mutex mutex;
    std::vector<Line> lines;
};

namespace {

struct State {
    std::mutex mutex;
    // Dereferenced unchecked, so kDefaultFilter must always parse.
    Filter filter = *Filter::parse(kDefaultFilter);
    std::vector<Capture::Impl*> captures;
    std::function<void(std::string_view)> fatal_hook;
    std::shared_ptr<spdlog::logger> console;
};

// Built on first use, which lets static initialisers in other files log as well.
State& state() {
    static State s;
    return s;
}

spdlog::level::level_enum to_spdlog(Level level) {
    switch (level) {
        case Level::trace: return spdlog::level::trace;
        case Level::debug: return spdlog::level::debug;
        case Level::info: return spdlog::level::info;
        case Level::warn: return spdlog::level::warn;
        case Level::error: return spdlog::level::err;
        case Level::off: break;
    }
    return spdlog::level::off;
}

// Creates the logger at the first line printed. Call it with the state mutex held, as the creation
// has no guard of its own.
spdlog::logger& console(State& s) {
    if (!s.console) {
        s.console = std::make_shared<spdlog::logger>("vorna", std::make_shared<spdlog::sinks::stdout_color_sink_mt>());
        s.console->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%5l%$ %v", spdlog::pattern_time_type::utc);
        // The Filter has already decided by the time a line gets here, so spdlog must let
        // everything through; each line is flushed at once.
        s.console->set_level(spdlog::level::trace);
        s.console->flush_on(spdlog::level::trace);
    }
    return *s.console;
}

// Matches whole path segments: "a::b" covers "a::b" and "a::b::c", but not "a::bc", where the text
// after the prefix is not "::".
bool covers(std::string_view prefix, std::string_view target) {
    if (target.substr(0, prefix.size()) != prefix) return false;
    return target.size() == prefix.size() || target.substr(prefix.size(), 2) == "::";
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::optional<Level> parse_level(std::string_view name) {
    std::string lower(name);
    // Takes unsigned char because std::tolower is undefined for negative values other than EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "trace") return Level::trace;
    if (lower == "debug") return Level::debug;
    if (lower == "info") return Level::info;
    if (lower == "warn" || lower == "warning") return Level::warn;
    if (lower == "error") return Level::error;
    if (lower == "off") return Level::off;
    return std::nullopt;
}

std::string_view level_name(Level level) {
    // Indexed by the enum's value, so the order must follow Level.
    static constexpr std::string_view names[] = {"trace", "debug", "info", "warn", "error", "off"};
    return names[static_cast<int>(level)];
}

// Splits at commas and skips empty parts, so "info,,a=warn" parses. "debug,a::b=warn" gives level
// debug plus one target entry. With target entries alone the level stays at info; of several plain
// levels the last one counts. One bad part rejects the whole text, and `error` is written only on
// failure.
std::optional<Filter> Filter::parse(std::string_view text, std::string* error) {
    Filter filter;
    bool have_level = false;
    auto fail = [&](std::string message) -> std::optional<Filter> {
        if (error) *error = std::move(message);
        return std::nullopt;
    };
    while (true) {
        auto comma = text.find(',');
        std::string_view part = trim(text.substr(0, comma));
        if (!part.empty()) {
            auto eq = part.find('=');
            if (eq == std::string_view::npos) {
                auto level = parse_level(part);
                if (!level) return fail(fmt::format("unknown log level \"{}\"", part));
                filter.level = *level;
                have_level = true;
            } else {
                std::string_view target = trim(part.substr(0, eq));
                auto level = parse_level(trim(part.substr(eq + 1)));
                if (target.empty()) return fail(fmt::format("missing target in \"{}\"", part));
                if (!level) return fail(fmt::format("unknown log level in \"{}\"", part));
                filter.targets.emplace_back(std::string(target), *level);
            }
        }
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    if (!have_level && filter.targets.empty()) return fail("empty log filter");
    return filter;
}

Level Filter::level_for(std::string_view target) const {
    Level level = this->level;
    std::size_t best = 0;
    bool found = false;
    for (const auto& [prefix, l] : targets) {
        // With >=, the later of two equally long matches wins, so a repeated target overrides its
        // earlier entry.
        if (covers(prefix, target) && (!found || prefix.size() >= best)) {
            best = prefix.size();
            level = l;
            found = true;
        }
    }
    return level;
}

void set_filter(Filter filter) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.filter = std::move(filter);
}

void init(std::string_view fallback) {
    std::string err;
    auto filter = Filter::parse(fallback, &err);
    if (!filter) {
        warn("engine::log", "Bad default log filter: {}", err);
        filter = Filter::parse(kDefaultFilter);
    }
    // An empty variable counts as unset. A valid one replaces the fallback entirely; the two are
    // not merged.
    if (const char* env = std::getenv("VORNA_LOG"); env && *env) {
        if (auto from_env = Filter::parse(env, &err)) {
            filter = std::move(from_env);
        } else {
            // Set before warning, so that the fallback filter, not the previous one, decides
            // whether the warning is shown.
            set_filter(*filter);
            warn("engine::log", "Ignoring VORNA_LOG: {}", err);
            return;
        }
    }
    set_filter(*filter);
}

// Asks the console filter only; a capture may still record a line for which this returns false.
bool enabled(Level level, std::string_view target) {
    // off is the highest level, so it would pass every comparison below if it were not rejected
    // here.
    if (level == Level::off) return false;
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return level >= s.filter.level_for(target);
}

// Spares the formatting when nobody would take the line. One receiver is enough for true, which is
// why write() tests each of them again.
bool detail::wanted(Level level, std::string_view target) {
    if (level == Level::off) return false;
    auto& s = state();
    std::lock_guard lock(s.mutex);
    for (auto* c : s.captures)
        if (level >= c->min_level) return true;
    return level >= s.filter.level_for(target);
}

void write(Level level, std::string_view target, std::string_view text) {
    if (level == Level::off) return;
    auto& s = state();
    std::lock_guard lock(s.mutex);
    for (auto* c : s.captures) {
        if (level < c->min_level) continue;
        std::lock_guard lines_lock(c->mutex);
        c->lines.push_back({level, std::string(target), std::string(text)});
    }
    // The text is passed as an argument, not as the format, so braces in it are printed as they
    // are.
    if (level >= s.filter.level_for(target)) console(s).log(to_spdlog(level), "{}: {}", target, text);
}

Capture::Capture(Level min_level) : impl_(new Impl{min_level, {}, {}}) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.captures.push_back(impl_);
}

Capture::~Capture() {
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        // Unregistering under the state mutex comes before the delete: write() uses the captures
        // only while holding that mutex, so it cannot reach a deleted one.
        std::erase(s.captures, impl_);
    }
    delete impl_;
}

std::vector<Line> Capture::lines() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->lines;
}

// Compares the target exactly, unlike the filter: "a::b" does not return lines of "a::b::c". Works
// on the copy from lines(), so lines logged meanwhile are not seen.
std::vector<std::string> Capture::texts(std::string_view target) const {
    std::vector<std::string> out;
    for (auto& line : lines())
        if (target.empty() || line.target == target) out.push_back(line.text);
    return out;
}

bool Capture::contains(std::string_view text_part) const {
    for (auto& line : lines())
        if (line.text.find(text_part) != std::string::npos) return true;
    return false;
}

void Capture::clear() {
    std::lock_guard lock(impl_->mutex);
    impl_->lines.clear();
}

std::function<void(std::string_view)> set_fatal_hook(std::function<void(std::string_view)> hook) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // After the swap `hook` holds the previous hook, which is what the caller gets back.
    std::swap(s.fatal_hook, hook);
    return hook;
}

void fatal(std::string_view message) {
    std::function<void(std::string_view)> hook;
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        // Copied out so that the hook runs without the lock; it may then log, replace the hook or
        // throw.
        hook = s.fatal_hook;
    }
    if (hook) hook(message);
    {
        // Another thread may hold the lock mid-line (or have died holding it): do not wait.
        auto& s = state();
        std::unique_lock lock(s.mutex, std::try_to_lock);
        // The console is absent if nothing has been printed yet.
        if (lock && s.console) s.console->flush();
    }
    std::fflush(stdout);
    // The precision bounds the output because a string_view need not end in a zero byte.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    // No static destructors and no exit handlers: the audio, network and asset threads still run
    // and would meet objects those destroy.
    std::_Exit(101);
}

// Keeps the hook it replaces, so instances can nest as long as they are destroyed in reverse
// order.
FatalThrows::FatalThrows()
    : previous_(set_fatal_hook([](std::string_view message) { throw FatalError(std::string(message)); })) {}

FatalThrows::~FatalThrows() { set_fatal_hook(std::move(previous_)); }

}  // namespace engine::log
