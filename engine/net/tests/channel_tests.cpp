/*
 * Checks the channel from both ends: order of delivery, polling without blocking, and what each
 * side sees once the other is gone. A last test uses a channel to carry a thread's name back from
 * a detached thread.
 */
#include "engine/net/channel.hpp"
#include "engine/net/thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace engine::net;

TEST(Channel, DeliversInOrderAndNeverBlocks) {
    auto [tx, rx] = channel<int>();
    EXPECT_FALSE(rx.try_recv());
    Sender<int> clone = tx;
    EXPECT_TRUE(tx.send(1));
    EXPECT_TRUE(clone.send(2));
    EXPECT_EQ(rx.try_recv(), 1);
    EXPECT_EQ(rx.try_recv(), 2);
    EXPECT_FALSE(rx.try_recv());
    EXPECT_FALSE(rx.disconnected());
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
    auto pair = channel<int>();
    Sender<int> tx = pair.first;
    { Receiver<int> rx = std::move(pair.second); }
    EXPECT_FALSE(tx.send(1));
}

TEST(Channel, DisconnectedWhenEverySenderIsGone) {
    auto [tx, rx] = channel<int>();
    { Sender<int> moved = std::move(tx); moved.send(5); }
    // The only sender is gone, but 5 is still queued: disconnected turns true only after the queue
    // has been drained.
    EXPECT_FALSE(rx.disconnected());
    EXPECT_EQ(rx.try_recv(), 5);
    EXPECT_TRUE(rx.disconnected());
}

TEST(Channel, ManyProducersLoseNothing) {
    auto [tx, rx] = channel<int>();
    constexpr int kThreads = 8, kEach = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([tx = tx, t] { for (int i = 0; i < kEach; ++i) tx.send(t * kEach + i); });
    // Joining before draining means an empty try_recv marks the end, not a producer that is still
    // running.
    for (auto& th : threads) th.join();
    std::vector<int> last(kThreads, -1);
    int count = 0;
    while (auto v = rx.try_recv()) {
        // The value carries its producer: 3007 / 1000 is thread 3, item 7. Starting last at -1
        // lets item 0 of thread 0 pass.
        int t = *v / kEach;
        EXPECT_GT(*v, last[t]);  // each producer's items stay in order
        last[t] = *v;
        ++count;
    }
    EXPECT_EQ(count, kThreads * kEach);
}

TEST(SpawnDetached, RunsTheWorkOnAThreadWithTheGivenName) {
    auto [tx, rx] = channel<std::string>();
    auto error = spawn_detached("vorna-http-worker-long", [tx = tx] {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        tx.send(name);
    });
    ASSERT_FALSE(error) << *error;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::optional<std::string> name;
    // A detached thread cannot be joined, so its answer is polled for until the deadline.
    while (!(name = rx.try_recv()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(name, "vorna-http-work");  // cut to 15 characters
}
