// engine::testing::headless_app(): an App with no window, GL or audio and a manual clock, for tests.
//
//   auto app = engine::testing::headless_app();
//   app.update();                 // one frame of 1/60 s
//   app.update(16ms);             // one frame of exactly 16 ms (0 allowed)
//   app.advance(3s);              // frames of 1/60 s, the last one shorter, until 3 s have passed
// Write it qualified (engine::testing::...): with `using namespace engine;` a bare `testing::`
// is ambiguous with GoogleTest's namespace. Random is seeded with 0. Read log lines with engine::log::Capture and turn fatal stops into
// exceptions with engine::log::FatalThrows (engine/log/log.hpp).
#pragma once

#include <memory>
#include <utility>

#include "engine/app/app.hpp"

namespace engine::testing {

inline constexpr Duration kFrame{0, 16'666'667};  // 1/60 s

App headless_app();

// One system run on a world outside any app, as a schedule runs it: it keeps its last-run tick
// (so its change filters see what changed since its previous run), its locals and cursors, and
// its commands are applied after each run.
//   SystemRunner layout(update_ui_layout);
//   layout.run(world);
class SystemRunner {
public:
    template <class F>
    explicit SystemRunner(F&& f) : system_(detail::make_system<void>(std::forward<F>(f))) {}
    void run(World& world) {
        system_->run(world, commands_);
        commands_.apply(world);
    }

private:
    std::unique_ptr<detail::SystemBase<void>> system_;
    detail::CommandQueue commands_;
};

}  // namespace engine::testing
