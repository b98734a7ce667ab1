// The lobby screens' answers: a lobby list of 1,000 lobbies from bytes to records and a rebuilt
// list screen (aim: under 5 ms), and one poll answer from bytes to an updated in-lobby screen
// (aim: under 0.2 ms). Baselines in the same run: the same app's frame without an answer, and
// the plain library parse of the same bytes.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "client/assets/mod.hpp"
#include "client/ecs/lobby/mod.hpp"
#include "client/ecs/lobby/records.hpp"
#include "client/ecs/lobby/resources.hpp"
#include "client/ecs/login/mod.hpp"
#include "client/ecs/notification.hpp"
#include "client/http.hpp"
#include "client/resources.hpp"
#include "client/settings.hpp"
#include "engine/app/testing.hpp"
#include "engine/input/input.hpp"

namespace {

using client::game_state::GameState;
using client::http::HttpKind;

std::string hex_id(std::size_t n) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08zx-0000-4000-8000-%012zx", n, n * 7919);
    return buf;
}

const std::string kOwn = hex_id(999999);

std::string lobby_list(std::size_t count, const std::string& tag) {
    std::string s = "[";
    for (std::size_t i = 0; i < count; ++i) {
        if (i) s += ',';
        s += "{\"lobby_id\":\"" + hex_id(i) + "\",\"name\":\"Lobby " + std::to_string(i) + tag +
             "\",\"owner_id\":\"" + hex_id(i + 5000) + "\",\"players\":[{\"user_id\":\"" + hex_id(i + 5000) +
             "\",\"username\":\"player" + std::to_string(i) +
             "\"}],\"game_server\":null,\"has_password\":" + (i % 3 == 0 ? "true" : "false") +
             ",\"is_active\":true,\"waiting_for_game_server\":false,\"settings\":{\"mode\":\"playground\","
             "\"teams\":2,\"min_players_per_team\":1,\"starbase_build_minutes\":30,\"rank_restricted\":false}}";
    }
    return s + "]";
}

std::string poll_payload(std::size_t players) {
    std::string s = "{\"lobby_id\":\"" + hex_id(1) + "\",\"name\":\"Alpha\",\"owner_id\":\"" + kOwn +
                    "\",\"players\":[";
    for (std::size_t i = 0; i < players; ++i) {
        if (i) s += ',';
        s += "{\"user_id\":\"" + hex_id(i + 100) + "\",\"username\":\"p" + std::to_string(i) + "\"}";
    }
    return s + "],\"waiting_for_game_server\":false,\"settings\":{\"teams\":2}}";
}

engine::App lobby_app(GameState state) {
    engine::App app = engine::testing::headless_app();
    auto& w = app.world();
    w.insert_resource(client::assets::theme::Theme{});
    w.insert_resource(client::assets::FontAssets{});
    w.insert_resource(client::assets::AudioAssets{});
    w.insert_resource(client::settings::Settings{});
    w.insert_resource(engine::input::ButtonInput<engine::input::KeyCode>{});
    w.insert_resource(engine::input::AccumulatedMouseScroll{});
    w.add_message<client::resources::NotificationMessage>();
    w.insert_resource(client::resources::ApplicationConfiguration{"https://127.0.0.1:8443", "", {}});
    w.insert_resource(client::resources::LobbyToken{"t"});
    w.insert_resource(client::resources::OwnUserId{*engine::config::Uuid::parse(kOwn)});
    app.init_state(GameState::PreAuthentication);
    app.add_plugins(client::ecs::login::LoginPlugin{}, client::ecs::lobby::LobbyPlugin{});
    if (state == GameState::InLobby) {
        auto& c = w.resource_mut<client::resources::LobbyContext>();
        c.lobby_id = engine::config::Uuid::parse(hex_id(1));
        c.owner_id = *engine::config::Uuid::parse(kOwn);
    }
    w.resource<engine::NextState<GameState>>().set(state);
    app.update();
    app.update();
    return app;
}

void answer(engine::App& app, HttpKind kind, const std::string& body, const std::string& key) {
    engine::net::HttpResponse r;
    r.status = 200;
    r.body = body;
    app.world().write_message(client::http::HttpResponseEvent{kind, key, 1, std::move(r)});
    app.update(engine::Duration{0, 1000});
}

void BM_LobbyListFrameWithoutAnswer(benchmark::State& state) {
    auto app = lobby_app(GameState::ShowLobbies);
    answer(app, HttpKind::Lobbies, lobby_list(1000, "a"), "");
    for (auto _ : state) app.update(engine::Duration{0, 1000});
}
BENCHMARK(BM_LobbyListFrameWithoutAnswer)->Unit(benchmark::kMillisecond);

void BM_LobbyListLibraryParse1000(benchmark::State& state) {
    const std::string body = lobby_list(1000, "a");
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(body));
}
BENCHMARK(BM_LobbyListLibraryParse1000)->Unit(benchmark::kMillisecond);

void BM_LobbyListRecords1000(benchmark::State& state) {
    const std::string body = lobby_list(1000, "a");
    for (auto _ : state) benchmark::DoNotOptimize(client::ecs::lobby::read_lobby_list(body));
}
BENCHMARK(BM_LobbyListRecords1000)->Unit(benchmark::kMillisecond);

// Bytes to records to a rebuilt list screen: every answer differs from the last one. The copy of
// the answer's bytes into the message stands for the transport and is left out of the time.
void BM_LobbyListAnswerToScreen1000(benchmark::State& state) {
    auto app = lobby_app(GameState::ShowLobbies);
    const std::string bodies[2] = {lobby_list(1000, "a"), lobby_list(1000, "b")};
    std::size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        engine::net::HttpResponse r;
        r.status = 200;
        r.body = bodies[++i % 2];
        app.world().write_message(client::http::HttpResponseEvent{HttpKind::Lobbies, "", 1, std::move(r)});
        state.ResumeTiming();
        app.update(engine::Duration{0, 1000});
    }
}
BENCHMARK(BM_LobbyListAnswerToScreen1000)->Unit(benchmark::kMillisecond);

// The list screen's part alone: the rows rebuilt from 1,000 records already read.
void BM_LobbyListScreenRebuild1000(benchmark::State& state) {
    auto app = lobby_app(GameState::ShowLobbies);
    const std::vector<client::ecs::lobby::Lobby> lists[2] = {
        client::ecs::lobby::read_lobby_list(lobby_list(1000, "a")).record(),
        client::ecs::lobby::read_lobby_list(lobby_list(1000, "b")).record()};
    std::size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = lists[++i % 2];
        state.ResumeTiming();
        app.world().resource_mut<client::resources::Lobbies>().lobbies = std::move(copy);
        app.update(engine::Duration{0, 1000});
    }
}
BENCHMARK(BM_LobbyListScreenRebuild1000)->Unit(benchmark::kMillisecond);

// The baseline of the poll: the same two frames without an answer.
void BM_InLobbyTwoFramesWithoutAnswer(benchmark::State& state) {
    auto app = lobby_app(GameState::InLobby);
    for (auto _ : state) {
        app.update(engine::Duration{0, 1000});
        app.update(engine::Duration{0, 1000});
    }
}
BENCHMARK(BM_InLobbyTwoFramesWithoutAnswer)->Unit(benchmark::kMicrosecond);

// One poll answer with a changed player list, merged and the content rebuilt.
void BM_PollAnswerToScreen(benchmark::State& state) {
    auto app = lobby_app(GameState::InLobby);
    const std::string bodies[2] = {poll_payload(8), poll_payload(9)};
    const std::string key = hex_id(1);
    std::size_t i = 0;
    for (auto _ : state) {
        answer(app, HttpKind::PollLobby, bodies[++i % 2], key);
        app.update(engine::Duration{0, 1000});  // the content rebuild may fall into the next frame
    }
}
BENCHMARK(BM_PollAnswerToScreen)->Unit(benchmark::kMicrosecond);

}  // namespace
