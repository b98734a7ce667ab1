// engine::net::channel<T>(): an unbounded multi-producer, single-consumer queue between threads.
//
//   auto [tx, rx] = engine::net::channel<Item>();
//   Sender<Item> tx2 = tx;                 // senders are cloned by copying
//   if (!tx2.send(item)) { /* receiver gone */ }
//   while (auto item = rx.try_recv()) ...  // never blocks
// A send fails once the receiver is destroyed; try_recv returns nothing when the queue is empty
// (disconnected() tells whether every sender is gone too).
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace engine::net {

namespace detail {
template <class T>
struct ChannelState {
    std::mutex mutex;
    std::deque<T> items;
    bool receiver_alive = true;
    std::size_t senders = 0;
};
}  // namespace detail

template <class T>
class Sender {
public:
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) { attach(); }
    Sender(const Sender& other) : state_(other.state_) { attach(); }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        --state_->senders;
    }

    // Queues the item; false (the item dropped) when the receiver no longer exists.
    bool send(T item) const {
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) return false;
        state_->items.push_back(std::move(item));
        return true;
    }

private:
    void attach() {
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        release();
        state_ = std::move(other.state_);
        return *this;
    }
    ~Receiver() { release(); }

    // The oldest queued item, or nothing when the queue is empty; never waits.
    std::optional<T> try_recv() {
        std::lock_guard lock(state_->mutex);
        if (state_->items.empty()) return std::nullopt;
        T item = std::move(state_->items.front());
        state_->items.pop_front();
        return item;
    }
    // True when the queue is empty and no sender is left.
    bool disconnected() const {
        std::lock_guard lock(state_->mutex);
        return state_->items.empty() && state_->senders == 0;
    }

private:
    void release() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
        state_->items.clear();
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace engine::net
