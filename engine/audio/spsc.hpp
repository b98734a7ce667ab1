#pragma once
// A bounded single-producer single-consumer queue without locks: the audio callback's inbox and
// outbox. push and pop never block and never allocate; the storage is made once, up front.

#include <atomic>
#include <cstddef>
#include <memory>

namespace engine::audio {

template <class T>
class SpscQueue {
public:
    // Holds up to `capacity` items (rounded up to a power of two).
    explicit SpscQueue(std::size_t capacity) {
        std::size_t n = 1;
        while (n < capacity) n <<= 1;
        mask_ = n - 1;
        slots_ = std::make_unique<T[]>(n);
    }
    SpscQueue(const SpscQueue&) = delete;
    SpscQueue& operator=(const SpscQueue&) = delete;

    // Producer: false when full.
    bool push(T value) {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) > mask_) return false;
        slots_[tail & mask_] = std::move(value);
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }
    // Consumer: false when empty.
    bool pop(T& out) {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return false;
        out = std::move(slots_[head & mask_]);
        head_.store(head + 1, std::memory_order_release);
        return true;
    }
    // Either side: an estimate while the other side runs.
    std::size_t size() const { return tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire); }
    std::size_t capacity() const { return mask_ + 1; }

private:
    std::unique_ptr<T[]> slots_;
    std::size_t mask_ = 0;
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::size_t> tail_{0};
};

}  // namespace engine::audio
