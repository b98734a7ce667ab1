// Ten minutes (manual clock) of listing and polling through the real request channel, over an
// in-process transport that answers at once: threads and memory stay flat.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "lobby_fixture.hpp"

using namespace client::testing;
using namespace std::chrono_literals;

namespace {

// Answers on the calling thread with status 200: a one-lobby list for a URL ending in /lobbies,
// and the lobby payload for others. It keeps no state between calls.
class InstantService final : public engine::net::HttpClient {
public:
    engine::net::HttpOutcome perform(const engine::net::HttpRequest& request) override {
        engine::net::HttpResponse r;
        r.status = 200;
        r.status_text = "OK";
        if (request.url.ends_with("/lobbies"))
            r.body = std::string("[{\"lobby_id\":\"") + kLobbyId + "\",\"name\":\"Alpha\",\"owner_id\":\"" + kOwnId +
                     "\",\"players\":[],\"has_password\":false,\"is_active\":true}]";
        else
            r.body = payload();
        return r;
    }
};

// Reads one number from the Linux process status. For "VmRSS: 1234 kB" the conversion skips the
// blanks and stops at the unit, giving 1234. The result is -1 if the field or the file is not
// there.
long proc_status(const std::string& field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

std::size_t entity_count(engine::World& w) {
    std::size_t n = 0;
    w.for_each_entity([&](engine::Entity) { ++n; });
    return n;
}

// Runs frames until the worker threads have ended (a generous bound of wall time).
void settle(LobbyHarness& h, long threads) {
    for (auto end = std::chrono::steady_clock::now() + 30s;
         proc_status("Threads") > threads && std::chrono::steady_clock::now() < end;) {
        h.app.update(0ms);
        std::this_thread::yield();
    }
    // Extra frames let the app take in what the last threads delivered.
    for (int i = 0; i < 3; ++i) h.app.update(0ms);
}

TEST(LobbySoak, TenMinutesOfListingAndPollingStayFlat) {
    LobbyHarness h;
    h.app.add_plugins(client::http::HttpPlugin{});
    h.world().resource_mut<engine::net::HttpTransport>().client = std::make_shared<InstantService>();
    h.world().remove_resource<SentRequests>();
    h.world().insert_resource(SentRequests{});
    const long threads = proc_status("Threads");
    h.signed_in();
    h.go(GameState::ShowLobbies);
    auto run = [&](std::chrono::milliseconds total) {
        // The recorders are emptied each frame, or their growth would count as growth of the app.
        for (auto t = 0ms; t < total; t += 100ms) {
            h.app.update(100ms);
            h.sent().clear();
            h.notes().clear();
        }
    };
    // One minute in each screen warms things up before the baseline; four more minutes in each
    // complete the ten.
    run(60s);
    h.in_lobby();
    run(60s);
    settle(h, threads);
    const std::size_t entities = entity_count(h.world());
    const long rss = proc_status("VmRSS");
    h.go(GameState::ShowLobbies);
    run(240s);
    h.in_lobby();
    run(240s);
    settle(h, threads);
    EXPECT_EQ(h.state(), GameState::InLobby);
    EXPECT_EQ(proc_status("Threads"), threads);
    // Both counts are taken in the lobby screen, so they can be compared exactly.
    EXPECT_EQ(entity_count(h.world()), entities);
    EXPECT_LT(proc_status("VmRSS") - rss, 8 * 1024) << "kB";
    // The sequence table must not grow with the number of requests.
    EXPECT_EQ(h.world().resource<client::http::HttpSequences>().latest.size(), 2U);
}

}  // namespace
