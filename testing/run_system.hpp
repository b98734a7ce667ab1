#pragma once
// Runs one system against a world as a schedule would (kept between runs, commands applied after).

#include <memory>

#include "engine/ecs/system.hpp"

namespace testing_ecs {

template <class F>
struct SystemRunner {
    explicit SystemRunner(F f) : system(engine::detail::make_system<void>(std::move(f))) {}
    void operator()(engine::World& world) {
        system->run(world, queue);
        queue.apply(world);
    }
    std::unique_ptr<engine::detail::SystemBase<void>> system;
    engine::detail::CommandQueue queue;
};

}  // namespace testing_ecs
