// The movement rules for 1,000 ships per fixed step.
#include <benchmark/benchmark.h>

#include <vector>

#include "shared/movement_rules.hpp"

using namespace shared::movement;

namespace {

struct Ship {
    Position position;
    Direction direction;
    Velocity velocity;
};

std::vector<Ship> ships(std::size_t n) {
    std::vector<Ship> out;
    for (std::size_t i = 0; i < n; ++i)
        out.push_back({{i * 37.0f, i * -11.0f}, {static_cast<float>(i % 360)}, {0.5f + (i % 8) * 0.25f}});
    return out;
}

void FlyThousandShips(benchmark::State& state) {
    auto fleet = ships(1000);
    for (auto _ : state) {
        for (auto& s : fleet) s.position = fly(s.position, s.direction, s.velocity, 1.0f / 64.0f);
        benchmark::DoNotOptimize(fleet.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * fleet.size()));
}
BENCHMARK(FlyThousandShips);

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
            const auto placed = dock_placement({5000.0f, 5000.0f}, {33.0f}, static_cast<std::uint8_t>(i & 3));
            fleet[i].position = placed.position;
            fleet[i].direction = placed.direction;
        }
        benchmark::DoNotOptimize(fleet.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * fleet.size()));
}
BENCHMARK(DockThousandShips);

}  // namespace
