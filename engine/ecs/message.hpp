// Messages: typed, double-buffered queues (Messages<T>, a resource) read through MessageReader<T>
// (one cursor per reader, in write order) and written through MessageWriter<T>.
//
//   void show(MessageReader<Notice> notices) { for (const Notice& n : notices.read()) ...; }
//   void send(MessageWriter<Notice> out) { out.write(Notice{"hi"}); }
// A message stays readable for the rest of its frame and the next frame, and until a fixed step
// has run after it (the app drops the older buffer in First, only after a frame that ran the
// fixed loop). Reading advances only this reader's cursor, one message at a time, so a reader
// that stops early leaves the rest unread for itself.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>

namespace engine {

template <class T>
class Messages {
public:
    using Id = std::uint64_t;

    void write(T value) { newer_.push_back(std::move(value)); }
    template <class It>
    void write_batch(It first, It last) {
        for (; first != last; ++first) newer_.push_back(*first);
    }
    // Drops the older buffer; the newer becomes the older.
    void update() {
        older_start_ += older_.size();
        older_ = std::move(newer_);
        newer_.clear();
    }
    void clear() {
        update();
        update();
    }

    Id oldest_id() const { return older_start_; }
    Id next_id() const { return older_start_ + older_.size() + newer_.size(); }
    std::size_t size() const { return older_.size() + newer_.size(); }
    bool empty() const { return size() == 0; }
    // The message with this id; the id must lie in [oldest_id(), next_id()).
    const T& at(Id id) const {
        std::size_t i = static_cast<std::size_t>(id - older_start_);
        return i < older_.size() ? older_[i] : newer_[i - older_.size()];
    }

private:
    std::deque<T> older_, newer_;  // a deque: writing never moves a message a reader holds
    Id older_start_ = 0;
};

// A reader's view of the messages it has not read yet. Iterating marks each message read as it
// is reached.
template <class T>
class MessageRange {
public:
    class iterator {
    public:
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(const Messages<T>* m, std::uint64_t* cursor, std::uint64_t id) : m_(m), cursor_(cursor), id_(id) {}
        const T& operator*() const {
            *cursor_ = id_ + 1;
            return m_->at(id_);
        }
        const T* operator->() const { return &**this; }
        iterator& operator++() {
            *cursor_ = ++id_;
            return *this;
        }
        bool operator==(const iterator& o) const { return id_ == o.id_; }

    private:
        const Messages<T>* m_ = nullptr;
        std::uint64_t* cursor_ = nullptr;
        std::uint64_t id_ = 0;
    };
    MessageRange(const Messages<T>* m, std::uint64_t* cursor, std::uint64_t first, std::uint64_t last)
        : m_(m), cursor_(cursor), first_(first), last_(last) {}
    iterator begin() const { return {m_, cursor_, first_}; }
    iterator end() const { return {m_, cursor_, last_}; }

private:
    const Messages<T>* m_;
    std::uint64_t* cursor_;
    std::uint64_t first_, last_;
};

template <class T>
class MessageReader {
public:
    MessageReader(const Messages<T>* m, std::uint64_t* cursor) : m_(m), cursor_(cursor) {
        if (*cursor_ < m_->oldest_id()) *cursor_ = m_->oldest_id();  // missed messages are gone
    }
    // The unread messages, in write order.
    MessageRange<T> read() const { return {m_, cursor_, *cursor_, m_->next_id()}; }
    // The next unread message (and marks it read), or nullptr.
    const T* next() const {
        if (*cursor_ >= m_->next_id()) return nullptr;
        return &m_->at((*cursor_)++);
    }
    // The newest message if any is unread; marks all read.
    const T* last() const {
        if (is_empty()) return nullptr;
        *cursor_ = m_->next_id();
        return &m_->at(*cursor_ - 1);
    }
    std::size_t len() const { return static_cast<std::size_t>(m_->next_id() - *cursor_); }
    bool is_empty() const { return len() == 0; }
    // Marks every message read.
    void clear() const { *cursor_ = m_->next_id(); }

private:
    const Messages<T>* m_;
    std::uint64_t* cursor_;
};

template <class T>
class MessageWriter {
public:
    explicit MessageWriter(Messages<T>* m) : m_(m) {}
    void write(T value) const { m_->write(std::move(value)); }
    template <class... A>
    void emplace(A&&... args) const { m_->write(T{std::forward<A>(args)...}); }

private:
    Messages<T>* m_;
};

}  // namespace engine
