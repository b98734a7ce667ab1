// The game-server link: a burst of 10,000 server datagrams received, decoded, routed and turned
// into entities in one frame (aim: under 5 ms), against decoding the same datagrams alone; and
// the link's CPU cost at idle over real loopback QUIC with a ping every 1/64 s (aim: under 1 % of
// one core), against the same frame loop without a connection.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <time.h>

#include <chrono>
#include <thread>

#include "../client/tests/link_fixture.hpp"
#include "client/ecs/game/server_state/mod.hpp"
#include "testing/game-server/quic_server.hpp"
#include "testing/tls/tls.hpp"

namespace {

using client::game_state::GameState;
using packets::ServerPackets;
using Clock = std::chrono::steady_clock;

// A busy frame's traffic: 100 users, 400 ships seen many times over, torpedoes, phasers, beams,
// planets, pongs and chat.
std::vector<engine::net::Payload> burst(std::size_t n) {
    std::vector<engine::net::Payload> out;
    for (std::size_t i = 0; i < n; ++i) {
        ServerPackets p;
        const auto id = static_cast<std::uint32_t>(i % 400);
        // The last digit of i picks the kind, so 10,000 datagrams hold 3,000 ship updates and
        // 1,000 of each other kind, evenly interleaved.
        switch (i % 10) {
            case 0: {
                ServerPackets::Player u;
                u.user_info = {id % 100, "pilot " + std::to_string(id % 100), model::faction::Faction::Team2};
                u.receiver_id = 1;
                p.value = u;
                break;
            }
            case 1: case 2: case 3: {
                ServerPackets::OtherShip s;
                s.id = id;
                s.user_id = id % 100;
                // x follows i, so repeated updates of one ship differ: ship 1 is at (1, 1), then
                // (401, 1), then (801, 1).
                s.position = {float(i), float(id)};
                s.velocity = 1.0F;
                p.value = s;
                break;
            }
            case 4: {
                ServerPackets::Torpedo t;
                // Torpedoes and phasers take i itself as id, so no two in a burst share one. The
                // ids do come back in the next burst, because the same payloads are delivered
                // again.
                t.id = static_cast<std::uint32_t>(i);
                t.lifetime = 2000;
                p.value = t;
                break;
            }
            case 5: {
                ServerPackets::Phaser s;
                s.id = static_cast<std::uint32_t>(i);
                s.lifetime = 300;
                p.value = s;
                break;
            }
            case 6: {
                ServerPackets::SpatialForceBeam b;
                b.id = id;
                b.lifetime = 500;
                p.value = b;
                break;
            }
            case 7: {
                ServerPackets::Planet planet;
                planet.id = id % 40;
                planet.name = "Planet " + std::to_string(id % 40);
                p.value = planet;
                break;
            }
            case 8: p.value = ServerPackets::Pong{0.5}; break;
            default: p.value = ServerPackets::Message{"gg", model::faction::Faction::Team1}; break;
        }
        engine::net::Payload bytes;
        packets::server_packets::encode(p, bytes);
        out.push_back(std::move(bytes));
    }
    return out;
}

// Encodes the burst once and delivers the same bytes before each update through a fake transport,
// so no socket or handshake is in the numbers. The library's own time per iteration covers the
// update and the separate decode pass together; the counters tell them apart.
void LinkBurstOfTenThousandDatagrams(benchmark::State& state) {
    const auto payloads = burst(10'000);
    client::testing::FakeQuic quic;
    engine::App app = client::testing::link_app(quic, GameState::InLobby);
    app.world().insert_resource(client::resources::OwnId{1});
    auto& w = app.world();
    // `std::get` throws if `open` returned anything but a connection id, which ends the benchmark
    // before it could measure an unconnected app.
    w.resource_mut<engine::net::QuicClient>().set_default_connection(
        std::get<engine::net::ConnectionId>(w.resource_mut<engine::net::QuicClient>().open(
            engine::net::QuicConfig::for_server(*engine::net::IpAddress::parse("127.0.0.1"), 1))));
    // The number must match the one given to `deliver_raw` below.
    quic.connected[1] = true;
    // Users known, so ships are spawned and then updated in the measured frames.
    for (int i = 0; i < 3; ++i) {
        // A burst's handlers run one update after it is received. The last warm-up round therefore
        // leaves a burst waiting, and the first measured frame has the same two halves of work as
        // the later ones.
        for (const auto& p : payloads) quic.deliver_raw(1, p);
        app.update();
    }
    double frame_secs = 0, decode_secs = 0;
    for (auto _ : state) {
        // Queuing 10,000 payloads in the fake is the benchmark's own work, so it is kept out of
        // the time.
        state.PauseTiming();
        for (const auto& p : payloads) quic.deliver_raw(1, p);
        state.ResumeTiming();
        const auto t0 = Clock::now();
        app.update();  // handlers of the previous burst, then this burst received and routed
        const auto t1 = Clock::now();
        for (const auto& p : payloads) benchmark::DoNotOptimize(packets::decode_server_packet(p));
        const auto t2 = Clock::now();
        frame_secs += std::chrono::duration<double>(t1 - t0).count();
        decode_secs += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["frame_ms"] = benchmark::Counter(frame_secs * 1e3 / double(state.iterations()));
    state.counters["decode_only_ms"] = benchmark::Counter(decode_secs * 1e3 / double(state.iterations()));
    // A ratio of the summed times, not a mean of ratios: 4 ms frames against 2 ms of decoding give
    // 2.
    state.counters["x_decode_only"] = benchmark::Counter(frame_secs / decode_secs);
}
BENCHMARK(LinkBurstOfTenThousandDatagrams)->Unit(benchmark::kMillisecond);

// Takes a process or thread CPU clock alike. The zeroed timespec makes a failed read count as 0
// seconds.
double cpu_secs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// A 64 Hz frame loop for `wall` seconds on the manual clock fed with real time; the process's
// CPU time in it, without the server thread's.
double loop_cpu_percent(engine::App& app, double wall, clockid_t server_clock, double* frame_loop_percent = nullptr) {
    // The result is the process's CPU time minus the server thread's, over elapsed time: 0.05 s
    // used by the process and 0.03 s by the server in 2 s give 1 %. Threads the client side runs
    // are included in that, whereas `frame_loop_percent` covers the calling thread alone.
    const double p0 = cpu_secs(CLOCK_PROCESS_CPUTIME_ID), s0 = cpu_secs(server_clock);
    const double m0 = cpu_secs(CLOCK_THREAD_CPUTIME_ID);
    const auto start = Clock::now();
    auto last = start;
    for (auto next = start; Clock::now() - start < std::chrono::duration<double>(wall);) {
        // The deadline advances from the previous deadline, not from the wake-up, so late wake-ups
        // do not add up and the rate stays at 64 Hz. After an overlong frame the sleep returns at
        // once until the loop has caught up.
        next += std::chrono::microseconds(15'625);
        std::this_thread::sleep_until(next);
        const auto now = Clock::now();
        app.update(engine::Duration(now - last));
        last = now;
    }
    // The loop can run up to a period or more past `wall`, so the percentages divide by the
    // measured time.
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double used = (cpu_secs(CLOCK_PROCESS_CPUTIME_ID) - p0) - (cpu_secs(server_clock) - s0);
    if (frame_loop_percent) *frame_loop_percent = (cpu_secs(CLOCK_THREAD_CPUTIME_ID) - m0) / elapsed * 100.0;
    return used / elapsed * 100.0;
}

void LinkIdleCpuWithPings(benchmark::State& state) {
    testing_tls::TestCerts certs;
    // Makes the test CA the root against which the client checks the server's chain, so it has to
    // be set before the connection is opened.
    setenv("SSL_CERT_FILE", certs.ca.c_str(), 1);
    testing_quic::QuicServerConfig config;
    config.cert_chain = certs.chain;
    config.key = certs.key;
    testing_quic::QuicServer server(config);
    std::uint64_t pings = 0;
    // Echoes each ping's value in a pong, which lets the sender work out the round trip. Datagrams
    // that fail to decode and other packets get no answer.
    server.on_datagram([&](testing_quic::QuicServer::Peer& peer, std::span<const std::uint8_t> payload) {
        auto packet = packets::decode_client_packet(payload);
        if (!packet) return;
        if (const auto* ping = std::get_if<packets::ClientPackets::Ping>(&packet->value)) {
            ++pings;
            engine::net::Payload pong;
            packets::server_packets::encode(ServerPackets{ServerPackets::Pong{ping->value}}, pong);
            peer.send(pong);
        }
    });
    std::thread serving([&] { server.run(); });
    clockid_t server_clock{};
    // The server gets its own thread so that its CPU time can be subtracted. This clock exists
    // only as long as the thread does, so every measurement has to come before the join.
    pthread_getcpuclockid(serving.native_handle(), &server_clock);

    engine::App app = engine::testing::headless_app();
    auto& w = app.world();
    w.insert_resource(client::resources::OwnId{1});
    w.insert_resource(client::resources::ServerState{});
    w.insert_resource(client::resources::MessageBuffer{});
    w.add_message<client::resources::NotificationMessage>();
    w.add_message<client::ecs::announcement::Announce>();
    w.insert_resource(client::ecs::game::lobby_link::ServerLocation{"127.0.0.1", server.port()});
    w.init_resource<client::resources::LobbyContext>();
    w.init_resource<client::resources::SelectedLobby>();
    w.init_resource<client::resources::LoginCredentials>();
    // Starting in the lobby keeps the link closed until the loop below asks for ConnectGameServer.
    app.init_state(GameState::InLobby);
    app.add_plugins(shared::lifetime::LifetimePlugin{}, client::ecs::game::server_link::GameServerPlugin{},
                    client::ecs::game::server_state::ServerStatePlugin{});

    for (auto _ : state) {
        // Has to come first: once the link is up, this app has no unconnected frames left to
        // compare with.
        const double idle_unconnected = loop_cpu_percent(app, 2.0, server_clock);
        w.resource<engine::NextState<GameState>>().set(GameState::ConnectGameServer);
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        // The requested state takes effect only through updates, so waiting means running frames,
        // about four per 0.05 s slice. Their CPU figures are dropped, which keeps the handshake
        // out of the results.
        while (!w.resource<engine::net::QuicClient>().is_connected() && Clock::now() < deadline)
            loop_cpu_percent(app, 0.05, server_clock);
        if (!w.resource<engine::net::QuicClient>().is_connected()) {
            state.SkipWithError("no connection to the loopback server");
            // Leaves the loop instead of returning, so the server is still stopped and its thread
            // joined; destroying a joinable thread would terminate the process.
            break;
        }
        const std::uint64_t pings_before = pings;
        double frame_loop = 0;
        const double connected = loop_cpu_percent(app, 4.0, server_clock, &frame_loop);
        state.counters["frame_loop_cpu_percent"] = benchmark::Counter(frame_loop);
        // The whole connected loop's cost, with the empty frames' share still in it. At 0.6 %
        // connected and 0.2 % unconnected, `x_unconnected` is 3.
        state.counters["link_cpu_percent"] = benchmark::Counter(connected);
        state.counters["unconnected_cpu_percent"] = benchmark::Counter(idle_unconnected);
        state.counters["x_unconnected"] = benchmark::Counter(connected / idle_unconnected);
        // Counts only pings since the connected run began, over its nominal 4 s: 256 pings make 64
        // per second.
        state.counters["pings_per_s"] = benchmark::Counter(double(pings - pings_before) / 4.0);
        state.counters["rtt_ms"] = benchmark::Counter(w.resource<client::resources::RoundTripTime>().secs * 1e3);
    }
    // Stop comes before join, because the thread is inside `run` until the server is told to end.
    server.stop();
    serving.join();
    unsetenv("SSL_CERT_FILE");
}
// One iteration, since the connection stays open afterwards and a second pass would measure its
// baseline with the link up.
BENCHMARK(LinkIdleCpuWithPings)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
