// The ECS core: query iteration against a plain loop, spawning and despawning through commands,
// and a frame of empty systems.
#include "engine/app/app.hpp"
#include "engine/app/testing.hpp"
#include "engine/ecs/ecs.hpp"

#include <benchmark/benchmark.h>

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
