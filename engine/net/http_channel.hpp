// engine::net::HttpPlugin<Kind>: HTTP requests as messages, each exchange on a thread of its own.
//
//   enum class MyKind : std::uint8_t { Login, List };  ENGINE_REFLECT_ENUM(MyKind, Login, List)
//   app.add_plugins(HttpPlugin<MyKind>{});
//   requests.write(HttpRequestEvent<MyKind>{"", HttpRequest{...}, MyKind::Login});
//   for (const HttpResponseEvent<MyKind>& r : responses.read()) if (r.kind == MyKind::Login) ...
// Requests of one (kind, key) supersede one another: each gets the next sequence number of its
// pair, and an answer whose sequence is below the latest issued for its pair is dropped as stale.
// Each exchange runs on a named worker thread ("vorna-http" unless the plugin says otherwise) that
// nobody waits for; answers come back through an MPSC channel emptied without waiting every frame.
// At most kMaxHttpExchangesInFlight exchanges run at once; a request beyond them fails at once.
// The blocking exchange is the HttpTransport resource: libcurl by default, a fake in tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "engine/app/app.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/log/log.hpp"
#include "engine/net/channel.hpp"
#include "engine/net/http.hpp"
#include "engine/net/thread.hpp"

namespace engine::net {

template <class Kind>
struct HttpRequestEvent {
    std::string key;
    HttpRequest request;
    Kind kind{};
};

template <class Kind>
struct HttpResponseEvent {
    Kind kind{};
    std::string key;
    std::uint64_t sequence = 0;
    HttpOutcome result;
};

// At most this many exchanges run at once, each on its own worker thread. The client sends one
// lobby poll every 2 s, one list every 5 s and a request per button press; a stalled service
// (every exchange waits out its 30 s timeout) thus keeps about twenty in flight. Beyond the
// bound a request is not started: it gets a transport error (kHttpTooManyInFlight) by the normal
// road, and the exchanges already running go on. Without it a flood of requests against a silent
// service would start threads, sockets and stacks without end.
inline constexpr std::size_t kMaxHttpExchangesInFlight = 64;
inline constexpr const char* kHttpTooManyInFlight = "too many HTTP requests in flight (at most 64 at once)";

// One finished exchange on its way back to the frame loop.
template <class Kind>
struct HttpItem {
    std::string key;
    std::uint64_t sequence = 0;
    Kind kind{};
    HttpOutcome result;
};

template <class Kind>
struct HttpChannels {
    // The two ends, each behind a mutex of its own (boxed: a resource must be movable).
    struct Ends {
        Ends() : Ends(channel<HttpItem<Kind>>()) {}
        std::mutex sender_mutex;
        Sender<HttpItem<Kind>> sender;
        std::mutex receiver_mutex;
        Receiver<HttpItem<Kind>> receiver;
        // Exchanges started and not yet answered; shared with the worker threads.
        std::shared_ptr<std::atomic<std::size_t>> in_flight = std::make_shared<std::atomic<std::size_t>>(0);

    private:
        explicit Ends(std::pair<Sender<HttpItem<Kind>>, Receiver<HttpItem<Kind>>> pair)
            : sender(std::move(pair.first)), receiver(std::move(pair.second)) {}
    };
    std::unique_ptr<Ends> ends = std::make_unique<Ends>();
};

// The latest sequence number issued per (kind, key); entries are never removed.
template <class Kind>
struct HttpSequences {
    std::map<std::pair<Kind, std::string>, std::uint64_t> latest;

    std::uint64_t& entry(Kind kind, const std::string& key) { return latest[{kind, key}]; }
};

// The blocking exchange the worker threads perform, and the name they carry.
struct HttpTransport {
    std::shared_ptr<HttpClient> client = std::make_shared<CurlHttpClient>();
    std::string thread_name = "vorna-http";
    // How a worker thread is started; replaceable so a test can make the start fail.
    std::function<std::optional<std::string>(const std::string&, std::function<void()>)> spawn =
        spawn_detached;
};

inline constexpr const char* kHttpLogTarget = "engine::net::http";

template <class Kind>
void send_requests(ResMut<HttpChannels<Kind>> channels, ResMut<HttpSequences<Kind>> sequences,
                   Res<HttpTransport> transport, MessageReader<HttpRequestEvent<Kind>> requests) {
    auto& ch = *channels.get_mut().ends;
    std::lock_guard lock(ch.sender_mutex);
    for (const HttpRequestEvent<Kind>& ev : requests.read()) {
        std::uint64_t& latest = sequences.get_mut().entry(ev.kind, ev.key);
        const std::uint64_t sequence = ++latest;
        if (ch.in_flight->load() >= kMaxHttpExchangesInFlight) {
            log::warn(kHttpLogTarget, "HTTP request for {} not sent: {}", ev.kind, kHttpTooManyInFlight);
            (void)ch.sender.send(HttpItem<Kind>{ev.key, sequence, ev.kind, HttpOutcome{kHttpTooManyInFlight}});
            continue;
        }
        ch.in_flight->fetch_add(1);
        Sender<HttpItem<Kind>> sender = ch.sender;
        auto work = [client = transport->client, request = ev.request, key = ev.key, kind = ev.kind, sequence,
                     sender, in_flight = ch.in_flight]() mutable {
            HttpOutcome outcome = client->perform(request);
            // Counted off before the answer is queued: whoever reads the answer sees the room.
            in_flight->fetch_sub(1);
            (void)sender.send(HttpItem<Kind>{std::move(key), sequence, kind, std::move(outcome)});
        };
        if (auto error = transport->spawn(transport->thread_name, std::move(work))) {
            ch.in_flight->fetch_sub(1);
            log::warn(kHttpLogTarget, "Could not spawn HTTP request thread for {}: {}", ev.kind, *error);
            (void)ch.sender.send(HttpItem<Kind>{ev.key, sequence, ev.kind, HttpOutcome{*error}});
        }
    }
}

template <class Kind>
void deliver_responses(ResMut<HttpChannels<Kind>> channels, ResMut<HttpSequences<Kind>> sequences,
                       MessageWriter<HttpResponseEvent<Kind>> responses) {
    auto& ch = *channels.get_mut().ends;
    std::lock_guard lock(ch.receiver_mutex);
    while (auto item = ch.receiver.try_recv()) {
        std::uint64_t& latest = sequences.get_mut().entry(item->kind, item->key);
        if (item->sequence < latest) {
            log::debug(kHttpLogTarget, "Discarding stale HTTP response {} ({}) seq {}", item->kind, item->key,
                       item->sequence);
            continue;
        }
        latest = item->sequence;
        responses.write(HttpResponseEvent<Kind>{item->kind, std::move(item->key), item->sequence,
                                                std::move(item->result)});
    }
}

template <class Kind>
struct HttpPlugin {
    void build(App& app) const {
        app.template add_message<HttpRequestEvent<Kind>>();
        app.template add_message<HttpResponseEvent<Kind>>();
        app.insert_resource(HttpSequences<Kind>{});
        app.insert_resource(HttpChannels<Kind>{});
        app.template init_resource<HttpTransport>();
        app.add_systems(Update, send_requests<Kind>, deliver_responses<Kind>);
    }
};

}  // namespace engine::net
