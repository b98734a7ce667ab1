// The HTTP request channel over an in-process transport whose exchanges the test releases one by
// one, so the order in which answers come back is the test's choice, not the scheduler's.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "engine/app/testing.hpp"
#include "engine/log/log.hpp"
#include "engine/net/http_channel.hpp"

namespace {

using namespace engine;
using namespace engine::net;

enum class Kind : std::uint8_t { A, B };
ENGINE_REFLECT_ENUM(Kind, A, B)

// Each exchange blocks until the test releases its URL; the answer's status is in the URL's tail.
class GatedClient final : public HttpClient {
public:
    // Runs on the request's worker thread. It counts itself as started before it blocks, so
    // wait_started can return while the exchange is still held.
    HttpOutcome perform(const HttpRequest& request) override {
        std::unique_lock lock(mutex_);
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        thread_names_.push_back(name);
        ++started_;
        changed_.notify_all();
        // The value is a count, not a flag: a release that comes before the exchange is kept, and
        // each release lets one exchange through.
        changed_.wait(lock, [&] { return released_[request.url] > 0; });
        --released_[request.url];
        // Tested before the status is parsed, since std::stoi would throw on "fail".
        if (request.url.ends_with("/fail")) return std::string("connection refused");
        HttpResponse r;
        // For "v/201" the text after the last slash is "201", which becomes status 201.
        r.status = static_cast<std::uint16_t>(std::stoi(request.url.substr(request.url.rfind('/') + 1)));
        r.status_text = std::string(http_reason_phrase(r.status));
        r.body = request.url;
        return r;
    }
    void release(const std::string& url) {
        std::lock_guard lock(mutex_);
        ++released_[url];
        // Workers waiting for different URLs and the test in wait_started share this condition
        // variable, so all are woken and each checks its own condition.
        changed_.notify_all();
    }
    bool wait_started(int n) {
        std::unique_lock lock(mutex_);
        // Gives false after 30 seconds, so a request that never starts fails the test instead of
        // hanging it.
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return started_ >= n; });
    }
    std::vector<std::string> thread_names() {
        // The names are copied under the lock because other workers may still be adding theirs.
        std::lock_guard lock(mutex_);
        return thread_names_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, int> released_;
    std::vector<std::string> thread_names_;
    int started_ = 0;
};

struct Delivered {
    std::vector<HttpResponseEvent<Kind>> events;
};
// Copies the answers into a resource that is never emptied, so a test can look at the answers of
// many frames at once.
void record(MessageReader<HttpResponseEvent<Kind>> reader, ResMut<Delivered> out) {
    for (const auto& ev : reader.read()) out.get_mut().events.push_back(ev);
}

struct ChannelTest : ::testing::Test {
    App app = engine::testing::headless_app();
    // Shared with the HttpTransport resource, so the test can release exchanges on the same object
    // the workers block in.
    std::shared_ptr<GatedClient> client = std::make_shared<GatedClient>();

    void SetUp() override {
        app.add_plugins(HttpPlugin<Kind>{});
        app.world().resource_mut<HttpTransport>().client = client;
        app.insert_resource(Delivered{});
        app.add_systems(Last, record);
    }
    void send(Kind kind, std::string key, std::string url) {
        app.world().write_message(HttpRequestEvent<Kind>{std::move(key), HttpRequest{HttpMethod::Get, url}, kind});
    }
    const std::vector<HttpResponseEvent<Kind>>& delivered() { return app.world().resource<Delivered>().events; }
    // Runs frames until `n` answers were delivered (a generous bound of wall time).
    bool pump_until(std::size_t n) {
        // Bounded by time rather than by a number of frames, because answers come from other
        // threads and frames here can pass very quickly.
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             std::chrono::steady_clock::now() < end;) {
            app.update();
            if (delivered().size() >= n) return true;
            std::this_thread::yield();
        }
        return false;
    }
    // Lets the channel take an answer off the queue: the worker has sent it once the queue holds it.
    void release_and_deliver(const std::string& url, std::size_t expect_delivered) {
        // expect_delivered is the total since the test began, not the number of new answers: a
        // second call in the same test passes 2.
        client->release(url);
        ASSERT_TRUE(pump_until(expect_delivered));
    }
};

// Both requests have the pair (A, "k") and get sequences 1 and 2. Number 2 is answered first, so
// number 1 is out of date when it arrives.
TEST_F(ChannelTest, NewerAnswerOfAPairMakesTheOlderOneStale) {
    // A dropped answer leaves nothing in delivered(), so the log is where the test sees that it
    // was taken and discarded.
    engine::log::Capture capture(engine::log::Level::debug);
    send(Kind::A, "k", "u/200");
    app.update();
    send(Kind::A, "k", "v/201");
    app.update();
    // Both exchanges must be held at the gate before the first release, so that the older request
    // is really in flight when the newer one is answered.
    ASSERT_TRUE(client->wait_started(2));
    release_and_deliver("v/201", 1);
    EXPECT_EQ(delivered()[0].sequence, 2U);
    client->release("u/200");
    // The older answer is taken off the channel and dropped; nothing else is delivered.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !capture.contains("Discarding stale HTTP response A (k) seq 1") && std::chrono::steady_clock::now() < end;)
        app.update();
    EXPECT_TRUE(capture.contains("Discarding stale HTTP response A (k) seq 1"));
    EXPECT_EQ(delivered().size(), 1U);
}

// The counterpart of the stale case: answer 1 is taken while 1 is still the latest sequence, and
// request 2 is sent only afterwards, so both are delivered.
TEST_F(ChannelTest, OlderAnswerTakenBeforeTheNewerRequestIsDelivered) {
    send(Kind::A, "", "u/200");
    app.update();
    ASSERT_TRUE(client->wait_started(1));
    release_and_deliver("u/200", 1);
    send(Kind::A, "", "v/200");
    app.update();
    ASSERT_TRUE(client->wait_started(2));
    release_and_deliver("v/200", 2);
    EXPECT_EQ(delivered()[0].sequence, 1U);
    EXPECT_EQ(delivered()[1].sequence, 2U);
}

// Sequences are counted for each pair of kind and key. The three requests form three pairs, so
// each is number 1 and none can outdate another, though they are released in reverse order.
TEST_F(ChannelTest, OtherKeysAndKindsNeverMakeEachOtherStale) {
    send(Kind::A, "x", "a/200");
    send(Kind::A, "y", "b/200");
    send(Kind::B, "x", "c/200");
    app.update();
    ASSERT_TRUE(client->wait_started(3));
    for (const char* url : {"c/200", "b/200", "a/200"}) client->release(url);
    ASSERT_TRUE(pump_until(3));
    for (const auto& ev : delivered()) EXPECT_EQ(ev.sequence, 1U);
}

TEST_F(ChannelTest, StatusesAreResponsesAndFailuresAreTransportErrors) {
    send(Kind::A, "1", "s/404");
    send(Kind::A, "2", "s/500");
    send(Kind::A, "3", "s/fail");
    app.update();
    ASSERT_TRUE(client->wait_started(3));
    for (const char* url : {"s/404", "s/500", "s/fail"}) client->release(url);
    ASSERT_TRUE(pump_until(3));
    // Sorted by key because three workers answer in no fixed order.
    std::map<std::string, HttpOutcome> by_key;
    for (const auto& ev : delivered()) by_key[ev.key] = ev.result;
    EXPECT_EQ(std::get<HttpResponse>(by_key["1"]).status, 404);
    EXPECT_EQ(std::get<HttpResponse>(by_key["1"]).status_text, "Not Found");
    EXPECT_EQ(std::get<HttpResponse>(by_key["2"]).status, 500);
    EXPECT_EQ(std::get<std::string>(by_key["3"]), "connection refused");
}

TEST_F(ChannelTest, TenRequestsInOneFrameStartTenNamedThreadsNumberedInOrder) {
    // fmt rather than string concatenation: GCC 12 at -O3 warns falsely (-Wrestrict) on
    // "literal" + std::string temporaries.
    for (int i = 0; i < 10; ++i) send(Kind::B, "", fmt::format("n{}/200", i));
    app.update();
    ASSERT_TRUE(client->wait_started(10));
    for (const auto& name : client->thread_names()) EXPECT_EQ(name, "vorna-http");
    client->release("n9/200");
    ASSERT_TRUE(pump_until(1));
    // n9 was sent tenth, so its sequence is 10; the numbers follow the order of sending, not of
    // answering.
    EXPECT_EQ(delivered()[0].sequence, 10U);
    for (int i = 0; i < 9; ++i) client->release(fmt::format("n{}/200", i));
    // The nine older answers are all stale now.
    for (int i = 0; i < 50; ++i) app.update();
    // The late answers 1 to 9 leave the latest sequence at 10.
    EXPECT_EQ(app.world().resource<HttpSequences<Kind>>().latest.at({Kind::B, ""}), 10U);
}

TEST_F(ChannelTest, AThreadThatCannotStartGivesATransportErrorByTheNormalRoad) {
    engine::log::Capture capture;
    // This spawn never runs the work it is given, so perform is not reached and no URL has to be
    // released.
    app.world().resource_mut<HttpTransport>().spawn = [](const std::string&, std::function<void()>) {
        return std::optional<std::string>("Resource temporarily unavailable");
    };
    send(Kind::A, "", "x/200");
    ASSERT_TRUE(pump_until(1));
    // The spawn error arrives as an ordinary response event whose result is the text, so game code
    // handles it like a refused connection.
    EXPECT_EQ(std::get<std::string>(delivered()[0].result), "Resource temporarily unavailable");
    EXPECT_TRUE(capture.contains("Could not spawn HTTP request thread for A: Resource temporarily unavailable"));
}

}  // namespace
