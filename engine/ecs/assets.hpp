// engine::Handle<T> and engine::Assets<T>: typed, reference-counted handles into a store of values
// (images, fonts, meshes ...) that the renderer and the asset server share.
//
//   Handle<Mesh> h = meshes.add(make_quad());     // strong handle; copies share the count
//   if (const Mesh* m = meshes.get(h)) ...        // nullptr when absent (not loaded, removed)
//   meshes.get_mut(h)->vertices = ...;            // marks the asset modified
//   h.id()                                         // AssetId<Mesh>: plain value, a map key
// When the last strong handle of an asset goes, the asset is freed at the store's next upkeep
// (the app runs it once per frame). Each upkeep yields the frame's AssetEvents (added, modified,
// removed) for consumers such as the renderer.
#pragma once

#include <fmt/format.h>

#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace engine {

// The id of an asset in its store: index plus generation, never reused for another asset.
template <class T>
struct AssetId {
    std::uint32_t index = UINT32_MAX;
    std::uint32_t generation = 0;

    constexpr bool is_valid() const { return index != UINT32_MAX; }
    constexpr bool operator==(const AssetId&) const = default;
    constexpr auto operator<=>(const AssetId&) const = default;
};

namespace detail {
// Ids whose last strong handle went; handles may be dropped on any thread.
struct DropQueue {
    std::mutex mutex;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ids;
};
struct HandleCore {
    std::uint32_t index, generation;
    std::shared_ptr<DropQueue> drops;
    ~HandleCore() {
        if (auto q = drops) {
            std::lock_guard lock(q->mutex);
            q->ids.emplace_back(index, generation);
        }
    }
};
}  // namespace detail

// A strong handle: the asset stays in its store while a copy of it exists. Default: no asset.
template <class T>
class Handle {
public:
    Handle() = default;
    AssetId<T> id() const { return core_ ? AssetId<T>{core_->index, core_->generation} : AssetId<T>{}; }
    bool is_valid() const { return core_ != nullptr; }
    explicit operator bool() const { return is_valid(); }
    operator AssetId<T>() const { return id(); }  // NOLINT: a handle names its id
    bool operator==(const Handle& o) const { return id() == o.id(); }
    auto operator<=>(const Handle& o) const { return id() <=> o.id(); }

private:
    template <class>
    friend class Assets;
    explicit Handle(std::shared_ptr<detail::HandleCore> core) : core_(std::move(core)) {}
    std::shared_ptr<detail::HandleCore> core_;
};

template <class T>
struct AssetEvent {
    enum class Kind { Added, Modified, Removed };
    Kind kind;
    AssetId<T> id;
    bool operator==(const AssetEvent&) const = default;
};

// The store of all assets of one type (a resource).
template <class T>
class Assets {
public:
    Assets() : drops_(std::make_shared<detail::DropQueue>()) {}
    Assets(Assets&&) noexcept = default;
    Assets& operator=(Assets&&) noexcept = default;

    Handle<T> add(T value) {
        Handle<T> h = reserve_handle();
        insert(h.id(), std::move(value));
        return h;
    }
    // A handle to an empty slot, filled later with insert() (loading).
    Handle<T> reserve_handle() {
        std::uint32_t index;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
        } else {
            index = static_cast<std::uint32_t>(slots_.size());
            slots_.emplace_back();
        }
        Slot& s = slots_[index];
        s.reserved = true;
        auto core = std::make_shared<detail::HandleCore>(detail::HandleCore{index, s.generation, drops_});
        s.strong = core;
        return Handle<T>(std::move(core));
    }
    // Puts a value at a reserved id (replacing any); false when the id is stale.
    bool insert(AssetId<T> id, T value) {
        Slot* s = slot(id);
        if (!s) return false;
        bool had = s->value.has_value();
        s->value = std::move(value);
        events_.push_back({had ? AssetEvent<T>::Kind::Modified : AssetEvent<T>::Kind::Added, id});
        return true;
    }

    const T* get(AssetId<T> id) const {
        const Slot* s = slot(id);
        return s && s->value ? &*s->value : nullptr;
    }
    // Mutable access marks the asset modified.
    T* get_mut(AssetId<T> id) {
        Slot* s = slot(id);
        if (!s || !s->value) return nullptr;
        events_.push_back({AssetEvent<T>::Kind::Modified, id});
        return &*s->value;
    }
    bool contains(AssetId<T> id) const { return get(id) != nullptr; }
    // Takes the value out; handles stay valid but find nothing.
    std::optional<T> remove(AssetId<T> id) {
        Slot* s = slot(id);
        if (!s || !s->value) return std::nullopt;
        std::optional<T> out = std::move(s->value);
        s->value.reset();
        events_.push_back({AssetEvent<T>::Kind::Removed, id});
        return out;
    }
    // A new strong handle for a live id (for example from an id kept in a map).
    Handle<T> handle(AssetId<T> id) {
        Slot* s = slot(id);
        if (!s) return {};
        return Handle<T>(s->strong.lock());
    }

    std::size_t size() const {
        std::size_t n = 0;
        for (auto& s : slots_) n += s.value.has_value();
        return n;
    }
    // Visits (id, value) of every present asset.
    template <class F>
    void for_each(F&& f) const {
        for (std::uint32_t i = 0; i < slots_.size(); ++i)
            if (slots_[i].value) f(AssetId<T>{i, slots_[i].generation}, *slots_[i].value);
    }

    // Frees the assets whose last handle went and returns the events since the last upkeep.
    std::vector<AssetEvent<T>> upkeep() {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> dropped;
        {
            std::lock_guard lock(drops_->mutex);
            dropped.swap(drops_->ids);
        }
        for (auto [index, generation] : dropped) {
            AssetId<T> id{index, generation};
            Slot* s = slot(id);
            if (!s || !s->strong.expired()) continue;
            if (s->value) events_.push_back({AssetEvent<T>::Kind::Removed, id});
            s->value.reset();
            s->reserved = false;
            ++s->generation;
            free_.push_back(index);
        }
        return std::exchange(events_, {});
    }

private:
    struct Slot {
        std::optional<T> value;
        std::uint32_t generation = 0;
        bool reserved = false;
        std::weak_ptr<detail::HandleCore> strong;
    };
    Slot* slot(AssetId<T> id) {
        if (id.index >= slots_.size()) return nullptr;
        Slot& s = slots_[id.index];
        return s.reserved && s.generation == id.generation ? &s : nullptr;
    }
    const Slot* slot(AssetId<T> id) const { return const_cast<Assets*>(this)->slot(id); }

    std::vector<Slot> slots_;
    std::vector<std::uint32_t> free_;
    std::vector<AssetEvent<T>> events_;
    std::shared_ptr<detail::DropQueue> drops_;
};

}  // namespace engine

template <class T>
struct std::hash<engine::AssetId<T>> {
    std::size_t operator()(engine::AssetId<T> id) const noexcept {
        return std::hash<std::uint64_t>{}((std::uint64_t{id.generation} << 32) | id.index);
    }
};
template <class T>
struct std::hash<engine::Handle<T>> {
    std::size_t operator()(const engine::Handle<T>& h) const noexcept { return std::hash<engine::AssetId<T>>{}(h.id()); }
};
