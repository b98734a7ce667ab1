// engine::log: leveled logging with module targets, over spdlog.
//
//   engine::log::info("client::ecs::lobby", "Joined lobby {}", id);   // target = module path
//   constexpr engine::log::Logger lg{"shared::lifetime"}; lg.debug("{} left", n);
//   engine::log::fatal("Failed to build settings");                    // stderr, exit status 101
//
// The console shows info and above, with a default per-target filter that quiets engine noise
// (kDefaultFilter). VORNA_LOG="LEVEL[,target=LEVEL...]" replaces that filter; a target filter
// applies to the target and every target below it ("a::b" covers "a::b::c"), the longest wins.
// Tests read log lines with a Capture and turn fatal stops into exceptions with FatalThrows.
#pragma once

#include <fmt/format.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine::log {

enum class Level { trace, debug, info, warn, error, off };

// The default filter: info, with the noisy engine back ends quieted.
inline constexpr std::string_view kDefaultFilter =
    "info,engine::render::gl=warn,engine::render::shader=warn,engine::audio::decoder=warn,"
    "engine::window::events=warn";

// A parsed filter: a default level plus per-target levels.
struct Filter {
    Level level = Level::info;
    std::vector<std::pair<std::string, Level>> targets;

    // Parses "LEVEL[,target=LEVEL...]"; the error names the bad part.
    static std::optional<Filter> parse(std::string_view text, std::string* error = nullptr);
    Level level_for(std::string_view target) const;
};

std::optional<Level> parse_level(std::string_view name);
std::string_view level_name(Level level);

// Sets the process-wide console filter.
void set_filter(Filter filter);
// Sets the filter from `fallback`, replaced by VORNA_LOG when that is set (a bad VORNA_LOG is
// reported and the fallback kept).
void init(std::string_view fallback = kDefaultFilter);
bool enabled(Level level, std::string_view target);

// Writes one line (already formatted).
void write(Level level, std::string_view target, std::string_view text);

namespace detail {
bool wanted(Level level, std::string_view target);  // console filter or an active capture
}

template <class... A>
void log(Level level, std::string_view target, fmt::format_string<A...> f, A&&... args) {
    if (detail::wanted(level, target)) write(level, target, fmt::format(f, std::forward<A>(args)...));
}
template <class... A>
void trace(std::string_view target, fmt::format_string<A...> f, A&&... args) {
    log(Level::trace, target, f, std::forward<A>(args)...);
}
template <class... A>
void debug(std::string_view target, fmt::format_string<A...> f, A&&... args) {
    log(Level::debug, target, f, std::forward<A>(args)...);
}
template <class... A>
void info(std::string_view target, fmt::format_string<A...> f, A&&... args) {
    log(Level::info, target, f, std::forward<A>(args)...);
}
template <class... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... args) {
    log(Level::warn, target, f, std::forward<A>(args)...);
}
template <class... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... args) {
    log(Level::error, target, f, std::forward<A>(args)...);
}

// A module's logger: the target bound once.
struct Logger {
    std::string_view target;
    template <class... A> void trace(fmt::format_string<A...> f, A&&... a) const { log::trace(target, f, std::forward<A>(a)...); }
    template <class... A> void debug(fmt::format_string<A...> f, A&&... a) const { log::debug(target, f, std::forward<A>(a)...); }
    template <class... A> void info(fmt::format_string<A...> f, A&&... a) const { log::info(target, f, std::forward<A>(a)...); }
    template <class... A> void warn(fmt::format_string<A...> f, A&&... a) const { log::warn(target, f, std::forward<A>(a)...); }
    template <class... A> void error(fmt::format_string<A...> f, A&&... a) const { log::error(target, f, std::forward<A>(a)...); }
};

// One captured line.
struct Line {
    Level level;
    std::string target;
    std::string text;
};

// Records every line at or above `min_level` while alive, whatever the console filter says.
class Capture {
public:
    explicit Capture(Level min_level = Level::trace);
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<Line> lines() const;
    // Texts of the lines, optionally of one target only.
    std::vector<std::string> texts(std::string_view target = {}) const;
    bool contains(std::string_view text_part) const;
    void clear();

    struct Impl;

private:
    Impl* impl_;
};

// Stops the program: prints the message on stderr and exits with status 101. Callable from any
// thread. A hook (FatalThrows in tests) can throw instead.
[[noreturn]] void fatal(std::string_view message);
template <class... A>
[[noreturn]] void fatal(fmt::format_string<A...> f, A&&... args) {
    fatal(std::string_view(fmt::format(f, std::forward<A>(args)...)));
}

// The exception FatalThrows turns fatal stops into.
struct FatalError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// While alive, fatal() throws FatalError with the message instead of exiting (tests only).
class FatalThrows {
public:
    FatalThrows();
    ~FatalThrows();
    FatalThrows(const FatalThrows&) = delete;
    FatalThrows& operator=(const FatalThrows&) = delete;

private:
    std::function<void(std::string_view)> previous_;
};

// Replaces the fatal hook; returns the previous one. A hook that returns leads to the exit.
std::function<void(std::string_view)> set_fatal_hook(std::function<void(std::string_view)> hook);

}  // namespace engine::log
