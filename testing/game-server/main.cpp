// Loopback QUIC test game server. Prints its UDP port on the first line (and into --port-file),
// listens on 127.0.0.1 (or ::1) only, and ends by itself.
//   game-server (--certs DIR | --cert CHAIN --key KEY) [--alpn ID] [--ipv6] [--port N] [--port-file FILE]
//               [--time-limit S] [--scenario FILE | --live [--seed N]] [--record FILE [--record-sent]]
//               [--close-after N] [--max-datagram-frame N]
// --certs DIR takes DIR/server.pem and DIR/server.key as testing/tls/make-certs writes them.
// With a scenario (scenario.hpp) or --live it plays that scenario for every client and records
// what the clients send (record.hpp). Without one it echoes every datagram: a datagram "close"
// makes it close that connection, and with --close-after N it closes a connection after echoing
// its N-th datagram; it then ends after --time-limit seconds (default 600).
#include "testing/game-server/quic_server.hpp"
#include "testing/game-server/record.hpp"
#include "testing/game-server/scenario.hpp"
#include "testing/game-server/script_peer.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

namespace {

const char* kUsage =
    "usage: game-server (--certs DIR | --cert CHAIN --key KEY) [--alpn ID] [--ipv6] [--port N] [--port-file FILE]\n"
    "                   [--time-limit S] [--scenario FILE | --live [--seed N]] [--record FILE [--record-sent]]\n"
    "                   [--close-after N] [--max-datagram-frame N]\n"
    "Plays the scenario (or the live match) for every client on 127.0.0.1 (::1 with --ipv6), prints its port\n"
    "on the first line of its output and ends by itself; without a scenario it echoes every datagram.\n";

// The steady clock never jumps when the system time is set, so time limits and the times given to
// the script peer only move forward. The start is taken first thing in main, so option parsing and
// loading count towards them.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// Exits with 2 for bad options or a scenario that does not parse, 1 when the server or the port
// file fails, and 0 after --help or a normal end.
int main(int argc, char** argv) {
    const auto start = std::chrono::steady_clock::now();
    testing_quic::QuicServerConfig config;
    std::uint64_t close_after = 0;
    std::string scenario_file, record_file, port_file, seed;
    // Optional, so that an explicit --time-limit 0 differs from no option at all, which leaves the
    // scenario's own limit in force.
    std::optional<double> time_limit;
    bool live = false, record_sent = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Takes the argument after the current option and moves i onto it, so the loop's own ++i
        // then lands on the next option. For "--port 4433 --live", i goes from --port to 4433 and
        // the next round reads --live.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", argv[i]);
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--cert") config.cert_chain = value();
        else if (arg == "--key") config.key = value();
        else if (arg == "--certs") {
            // Options apply in order, so a later --cert or --key replaces just that half of the
            // pair.
            std::string dir = value();
            config.cert_chain = dir + "/server.pem";
            config.key = dir + "/server.key";
        } else if (arg == "--port") {
            char* end = nullptr;
            const char* text = value();
            unsigned long port = std::strtoul(text, &end, 10);
            // The range is checked before the cast to 16 bits, which would turn 65536 into 0. In
            // "80x" the parse stops at the x, so that is refused too.
            if (*end || port > 65535) {
                std::fprintf(stderr, "--port: not a port number: %s\n", text);
                return 2;
            }
            config.port = static_cast<std::uint16_t>(port);
        } else if (arg == "--alpn") config.alpn = value();
        else if (arg == "--ipv6") config.ipv6 = true;
        else if (arg == "--close-after") close_after = std::strtoull(value(), nullptr, 10);
        else if (arg == "--max-datagram-frame") config.max_datagram_frame = std::strtoull(value(), nullptr, 10);
        else if (arg == "--scenario") scenario_file = value();
        else if (arg == "--record") record_file = value();
        else if (arg == "--record-sent") record_sent = true;
        else if (arg == "--port-file") port_file = value();
        else if (arg == "--live") live = true;
        else if (arg == "--seed") seed = value();
        else if (arg == "--time-limit") {
            char* end = nullptr;
            const char* text = value();
            time_limit = std::strtod(text, &end);
            if (*end || *time_limit < 0) {
                std::fprintf(stderr, "--time-limit: not a number of seconds: %s\n", text);
                return 2;
            }
        } else if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "unknown option %s\n%s", argv[i], kUsage);
            return 2;
        }
    }
    if (config.cert_chain.empty() || config.key.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    std::optional<game_server::Scenario> scenario;
    if (!scenario_file.empty() || live) {
        std::string text;
        if (!scenario_file.empty()) {
            std::ifstream in(scenario_file);
            if (!in) {
                std::fprintf(stderr, "game-server: cannot read the scenario %s\n", scenario_file.c_str());
                return 2;
            }
            std::stringstream ss;
            ss << in.rdbuf();
            text = ss.str();
        }
        // The text is parsed as given first, and the directive is added only if the scenario lacks
        // it. The newline in front of it keeps it apart from a last line that has no line end.
        auto parsed = game_server::parse_scenario(text);
        // --live is the `live` directive added to the scenario.
        if (auto* plain = std::get_if<game_server::Scenario>(&parsed); plain && live && !plain->settings.live)
            parsed = game_server::parse_scenario(text + "\nlive\n");
        // Checked after the possible second parse, so an error from either one is reported here.
        // With --live alone there is no file name, so the option stands in for it.
        if (auto* error = std::get_if<std::string>(&parsed)) {
            std::fprintf(stderr, "game-server: %s: %s\n", scenario_file.empty() ? "--live" : scenario_file.c_str(),
                         error->c_str());
            return 2;
        }
        scenario = std::get<game_server::Scenario>(std::move(parsed));
        if (time_limit) scenario->settings.time_limit = *time_limit;
        // The seed stays text until here because it belongs in the scenario's settings. Testing
        // the text rather than the number lets --seed 0 count as given.
        if (!seed.empty()) {
            char* end = nullptr;
            scenario->settings.live_seed = std::strtoull(seed.c_str(), &end, 10);
            if (*end) {
                std::fprintf(stderr, "--seed: not a number: %s\n", seed.c_str());
                return 2;
            }
        }
        config.silent = scenario->settings.silent;
    }
    // Copied out now because the scenario is moved into the script peer below.
    const double limit = scenario ? scenario->settings.time_limit : time_limit.value_or(600.0);

    try {
        game_server::Record record(record_file, record_sent);
        testing_quic::QuicServer server(config);
        // Declared outside the branch because the callbacks hold it by reference and still run
        // inside server.run(), after the branch has ended.
        std::optional<game_server::ScriptPeer> peer;
        if (scenario) {
            peer.emplace(std::move(*scenario), record, [&server](std::uint64_t id) { return server.peer(id); });
            server.on_connected([&](auto& p) { peer->connected(p, seconds_since(start)); });
            server.on_datagram([&](auto& p, auto payload) { peer->datagram(p, payload, seconds_since(start)); });
            server.on_closed([&](auto& p) { peer->closed(p, seconds_since(start)); });
            // One reading of the clock serves both calls, so the peer acts and judges whether it
            // is finished at the same instant.
            server.on_poll(
                [&] {
                    double now = seconds_since(start);
                    peer->poll(now);
                    if (peer->finished(now)) server.stop();
                },
                2);
        } else {
            server.on_datagram([close_after](testing_quic::QuicServer::Peer& p, std::span<const std::uint8_t> payload) {
                // The payload has no ending zero, so its length is passed along. Only exactly
                // these five bytes match, "close" with a newline is echoed, and a match closes the
                // connection without an echo.
                if (std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()) == "close") {
                    p.close();
                    return;
                }
                // The echo goes out before the count is tested, so with --close-after 3 the third
                // datagram is still answered. Zero turns the limit off.
                p.send(payload);
                if (close_after && p.datagrams_received() >= close_after) p.close();
            });
            server.on_poll(
                [&] {
                    if (seconds_since(start) >= limit) server.stop();
                },
                100);
        }
        if (!port_file.empty()) {
            // Written under another name and then renamed, so a process waiting for the port file
            // never sees it empty or half written. The result of fclose counts because buffered
            // output may fail only there.
            std::string tmp = port_file + ".tmp";
            std::FILE* f = std::fopen(tmp.c_str(), "w");
            if (!f || std::fprintf(f, "%u\n", server.port()) < 0 || std::fclose(f) != 0 ||
                std::rename(tmp.c_str(), port_file.c_str()) != 0) {
                std::fprintf(stderr, "game-server: cannot write the port file %s\n", port_file.c_str());
                return 1;
            }
        }
        std::printf("%u\n", server.port());
        // Output to a pipe is held back in a buffer, so without the flush a parent process waiting
        // for the port would get nothing while the server runs.
        std::fflush(stdout);
        server.run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "game-server: %s\n", e.what());
        return 1;
    }
    return 0;
}
