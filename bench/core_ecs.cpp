// The ECS core: query iteration against a plain loop (rows aligned, and rows in unrelated orders
// against an indirect loop), spawning and despawning through commands, the resident memory an
// entity costs against plain vectors, and a frame of empty systems.
#include "engine/app/app.hpp"
#include "engine/app/testing.hpp"
#include "engine/ecs/ecs.hpp"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <vector>

using namespace engine;

namespace {

struct Position {
    float x = 0, y = 0;
};
struct Velocity {
    float x = 0, y = 0;
};

constexpr int kEntities = 100'000;

void PlainVectors(benchmark::State& state) {
    std::vector<Position> pos(kEntities);
    std::vector<Velocity> vel(kEntities);
    for (int i = 0; i < kEntities; ++i) vel[i] = {static_cast<float>(i), 1.0f};
    for (auto _ : state) {
        for (std::size_t i = 0; i < pos.size(); ++i) {
            pos[i].x += vel[i].x;
            pos[i].y += vel[i].y;
        }
        benchmark::DoNotOptimize(pos.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(PlainVectors);

void QueryIteration(benchmark::State& state) {
    World world;
    for (int i = 0; i < kEntities; ++i) world.spawn(Position{}, Velocity{static_cast<float>(i), 1.0f});
    Tick tick = 1;
    for (auto _ : state) {
        Query<Mut<Position>, const Velocity> q(world, {tick, tick + 1});
        for (auto [pos, vel] : q) {
            auto& p = pos.get_mut();
            p.x += vel.x;
            p.y += vel.y;
        }
        ++tick;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(QueryIteration);

// Entities visited in a fixed pseudo-random order: the order in which the benchmarks below insert a
// second component, so that its rows share no order with the first component's.
std::vector<std::uint32_t> shuffled(std::size_t n) {
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::mt19937 rng(7);
    std::shuffle(order.begin(), order.end(), rng);
    return order;
}

// The baseline of the unaligned query: the same update, reading velocities through an index array
// (the query walks positions in their rows and looks each velocity up).
void PlainVectorsIndirect(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<Position> pos(n);
    std::vector<Velocity> vel(n);
    const std::vector<std::uint32_t> order = shuffled(n);
    for (std::size_t i = 0; i < n; ++i) vel[i] = {static_cast<float>(i), 1.0f};
    for (auto _ : state) {
        for (std::size_t i = 0; i < n; ++i) {
            const Velocity& v = vel[order[i]];
            pos[i].x += v.x;
            pos[i].y += v.y;
        }
        benchmark::DoNotOptimize(pos.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(PlainVectorsIndirect)->Arg(kEntities)->Arg(1'000'000);

// Velocity is spawned in index order and Position inserted later in a shuffled order, so no row of
// one storage lines up with the other's.
void QueryIterationUnaligned(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    World world;
    std::vector<Entity> ids(n);
    for (std::size_t i = 0; i < n; ++i) ids[i] = world.spawn(Velocity{static_cast<float>(i), 1.0f});
    for (std::uint32_t i : shuffled(n)) world.insert(ids[i], Position{});
    Tick tick = 1;
    for (auto _ : state) {
        Query<Mut<Position>, const Velocity> q(world, {tick, tick + 1});
        for (auto [pos, vel] : q) {
            auto& p = pos.get_mut();
            p.x += vel.x;
            p.y += vel.y;
        }
        ++tick;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(QueryIterationUnaligned)->Arg(kEntities)->Arg(1'000'000);

void QueryIterationInSystem(benchmark::State& state) {
    auto app = engine::testing::headless_app();
    for (int i = 0; i < kEntities; ++i) app.world().spawn(Position{}, Velocity{static_cast<float>(i), 1.0f});
    app.add_systems(Update, [](Query<Mut<Position>, const Velocity> q) {
        for (auto [pos, vel] : q) {
            auto& p = pos.get_mut();
            p.x += vel.x;
            p.y += vel.y;
        }
    });
    for (auto _ : state) app.update();
    state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(QueryIterationInSystem);

void SpawnDespawnThroughCommands(benchmark::State& state) {
    World world;
    detail::CommandQueue queue;
    std::vector<Entity> ids(10'000);
    for (auto _ : state) {
        Commands commands(world, queue);
        for (auto& e : ids) e = commands.spawn(Position{}, Velocity{1, 1}).id();
        queue.apply(world);
        for (auto e : ids) commands.entity(e).despawn();
        queue.apply(world);
    }
    state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(SpawnDespawnThroughCommands)->Unit(benchmark::kMicrosecond);

// Resident memory (pages the process holds), in bytes per entity, after spawning 1M entities with
// two 8-byte components, next to the same data in two plain vectors measured the same way in the
// same run.
constexpr std::size_t kMemoryEntities = 1'000'000;

std::size_t resident_bytes() {
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<std::size_t>(resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}
struct Footprint {
    double resident = 0;  // bytes per entity
};
// Measures what `build` leaves held (its result kept alive) per entity. Freed memory is handed back
// first so that earlier benchmarks' free pages do not hide new ones.
template <class Build>
Footprint footprint(Build build) {
    malloc_trim(0);
    const std::size_t before = resident_bytes();
    auto held = build();
    const std::size_t after = resident_bytes();
    benchmark::DoNotOptimize(held);
    return {after > before ? static_cast<double>(after - before) / kMemoryEntities : 0.0};
}

Footprint plain_footprint() {
    return footprint([] {
        auto v = std::make_unique<std::pair<std::vector<Position>, std::vector<Velocity>>>();
        for (std::size_t i = 0; i < kMemoryEntities; ++i) {
            v->first.push_back(Position{});
            v->second.push_back(Velocity{static_cast<float>(i), 1.0f});
        }
        return v;
    });
}

void report(benchmark::State& state, Footprint ecs, Footprint plain) {
    state.counters["resident_B_per_entity"] = ecs.resident;
    state.counters["plain_resident_B_per_entity"] = plain.resident;
    state.counters["resident_vs_plain"] = plain.resident > 0 ? ecs.resident / plain.resident : 0.0;
}

void MemoryPerEntityWorldSpawn(benchmark::State& state) {
    for (auto _ : state) {
        const Footprint plain = plain_footprint();
        const Footprint ecs = footprint([] {
            auto world = std::make_unique<World>();
            for (std::size_t i = 0; i < kMemoryEntities; ++i)
                world->spawn(Position{}, Velocity{static_cast<float>(i), 1.0f});
            return world;
        });
        report(state, ecs, plain);
    }
}
BENCHMARK(MemoryPerEntityWorldSpawn)->Iterations(1)->Unit(benchmark::kMillisecond);

void MemoryPerEntityCommandsSpawn(benchmark::State& state) {
    for (auto _ : state) {
        const Footprint plain = plain_footprint();
        const Footprint ecs = footprint([] {
            auto world = std::make_unique<World>();
            detail::CommandQueue queue;
            Commands commands(*world, queue);
            for (std::size_t i = 0; i < kMemoryEntities; ++i)
                commands.spawn(Position{}, Velocity{static_cast<float>(i), 1.0f});
            queue.apply(*world);
            return world;
        });
        report(state, ecs, plain);
    }
}
BENCHMARK(MemoryPerEntityCommandsSpawn)->Iterations(1)->Unit(benchmark::kMillisecond);

void EmptyFrameOf100Systems(benchmark::State& state) {
    auto app = engine::testing::headless_app();
    for (int i = 0; i < 100; ++i) app.add_systems(Update, [] {});
    app.update();
    for (auto _ : state) app.update();
}
BENCHMARK(EmptyFrameOf100Systems);

void EmptyFrameOf100SystemsWithParams(benchmark::State& state) {
    auto app = engine::testing::headless_app();
    for (int i = 0; i < 100; ++i)
        app.add_systems(Update, [](Commands, Res<Time>, Query<const Position>) {});
    app.update();
    for (auto _ : state) app.update();
}
BENCHMARK(EmptyFrameOf100SystemsWithParams);

}  // namespace
