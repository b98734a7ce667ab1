// The movement rules for 1,000 ships per fixed step.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/app/testing.hpp"
#include "model/ship.hpp"
#include "model/universe.hpp"
#include "shared/movement.hpp"
#include "shared/movement_rules.hpp"

using namespace shared::movement;

namespace {

// A plain aggregate of the three components, so the first three benchmarks time the bare rules on
// contiguous memory with no world or queries involved.
struct Ship {
    Position position;
    Direction direction;
    Velocity velocity;
};

// The fleet is the same on each run. Speeds cycle through 0.5 to 2.25 in steps of 0.25: ship 10
// starts at (370, -110), heading 10, speed 0.5 + 2 * 0.25 = 1.0.
std::vector<Ship> ships(std::size_t n) {
    std::vector<Ship> out;
    for (std::size_t i = 0; i < n; ++i)
        out.push_back({{i * 37.0f, i * -11.0f}, {static_cast<float>(i % 360)}, {0.5f + (i % 8) * 0.25f}});
    return out;
}

// Positions feed back into the next iteration, so the ships keep travelling for as long as the
// benchmark runs.
void FlyThousandShips(benchmark::State& state) {
    auto fleet = ships(1000);
    for (auto _ : state) {
        for (auto& s : fleet) s.position = fly(s.position, s.direction, s.velocity, 1.0f / 64.0f);
        // Exposing the pointer makes the compiler treat the stored results as used; otherwise it
        // could drop the work.
        benchmark::DoNotOptimize(fleet.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * fleet.size()));
}
BENCHMARK(FlyThousandShips);

// Position and direction feed back into the next step. The velocity is stored too, though the step
// doesn't take it as input.
void OrbitThousandShips(benchmark::State& state) {
    auto fleet = ships(1000);
    const Position planet{100.0f, 200.0f};
    for (auto _ : state) {
        for (auto& s : fleet) {
            const auto step = orbit_step(s.position, s.direction, planet, 1.0f / 64.0f);
            s.position = step.position;
            s.direction = step.direction;
            s.velocity = step.velocity;
        }
        benchmark::DoNotOptimize(fleet.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * fleet.size()));
}
BENCHMARK(OrbitThousandShips);

void DockThousandShips(benchmark::State& state) {
    auto fleet = ships(1000);
    for (auto _ : state) {
        for (std::size_t i = 0; i < fleet.size(); ++i) {
            // The inputs depend on i alone, with i & 3 giving slots 0 to 3, so iterations repeat
            // the same work and the fleet serves just as a place for results.
            const auto placed = dock_placement({5000.0f, 5000.0f}, {33.0f}, static_cast<std::uint8_t>(i & 3));
            fleet[i].position = placed.position;
            fleet[i].direction = placed.direction;
        }
        benchmark::DoNotOptimize(fleet.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * fleet.size()));
}
BENCHMARK(DockThousandShips);

// The plugin's three systems over 1,000 ships in one fixed step: 900 in free flight, 60 docked
// at 15 starbases, 40 orbiting 4 planets (a busy match), or all 1,000 in free flight.
void MovementPluginStep(benchmark::State& state) {
    using engine::Entity;
    auto app = engine::testing::headless_app();
    app.add_plugins(MovementPlugin{});
    auto& world = app.world();
    const bool mixed = state.range(0) == 1;
    std::size_t n = 0;
    if (mixed) {
        // The planet entities are kept because the orbiting ships below must name them.
        std::vector<Entity> planets;
        for (int p = 0; p < 4; ++p)
            planets.push_back(world.spawn(model::universe::Planet{"P", 0}, Position{p * 5000.0f, 0.0f}));
        for (int c = 0; c < 15; ++c) {
            // The carrier has to exist before its ships, whose Docked component refers to it.
            const Entity carrier = world.spawn(Position{c * 3000.0f, 9000.0f}, Direction{c * 20.0f}, Velocity{0.5f});
            model::ship::DockingBay bay;
            for (std::uint8_t slot = 0; slot < 4; ++slot) {
                const Entity ship = world.spawn(Position{}, Direction{}, Velocity{}, model::ship::Docked{carrier, slot});
                // slots and positions are filled in step, so the same index in both describes one
                // docked ship. The finished bay is attached to the carrier after the loop.
                bay.slots.push_back(ship);
                bay.positions.push_back(slot);
            }
            world.insert(carrier, std::move(bay));
        }
        // Ten ships go to each planet, starting 900 above it on the same spot but with headings 36
        // degrees apart.
        for (int o = 0; o < 40; ++o)
            world.spawn(Position{(o % 4) * 5000.0f, 900.0f}, Direction{o * 9.0f}, Velocity{1.0f},
                        model::ship::Orbit{planets[o % 4]});
        // 115 ships exist by now, planets not counted. The loop below adds 885, which with the 15
        // carriers makes the 900 in free flight.
        n = 15 + 60 + 40;
    }
    for (; n < 1000; ++n)
        world.spawn(Position{n * 37.0f, n * -11.0f}, Direction{static_cast<float>(n % 360)}, Velocity{1.0f});
    const auto step = engine::FixedTime::kDefaultTimestep;
    for (auto _ : state) app.update(step);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 1000));
}
BENCHMARK(MovementPluginStep)->Arg(0)->Arg(1)->ArgName("mixed");

// An empty frame of the same app, to subtract from the above.
void EmptyFrame(benchmark::State& state) {
    // The plugin is added but nothing is spawned, so its systems find no ships to move. The step
    // must match the one above for the subtraction to hold.
    auto app = engine::testing::headless_app();
    app.add_plugins(MovementPlugin{});
    const auto step = engine::FixedTime::kDefaultTimestep;
    for (auto _ : state) app.update(step);
}
BENCHMARK(EmptyFrame);

}  // namespace
