// engine::Entity: an entity id, an index plus a generation, so a stale id never names a later
// entity that reuses the index. Entity::null() names nothing. Ordered and hashable.
#pragma once

#include <fmt/format.h>

#include <compare>
#include <cstdint>
#include <functional>

namespace engine {

struct Entity {
    std::uint32_t index = UINT32_MAX;
    std::uint32_t generation = 0;

    static constexpr Entity null() { return {}; }
    constexpr bool is_null() const { return index == UINT32_MAX; }
    constexpr std::uint64_t bits() const { return (std::uint64_t{generation} << 32) | index; }

    constexpr bool operator==(const Entity&) const = default;
    constexpr auto operator<=>(const Entity& o) const { return bits() <=> o.bits(); }
};

}  // namespace engine

template <>
struct std::hash<engine::Entity> {
    std::size_t operator()(engine::Entity e) const noexcept { return std::hash<std::uint64_t>{}(e.bits()); }
};

// Debug form: "12v3" (index, generation), "null".
template <>
struct fmt::formatter<engine::Entity> : fmt::formatter<std::string_view> {
    auto format(engine::Entity e, format_context& ctx) const -> decltype(ctx.out()) {
        if (e.is_null()) return fmt::format_to(ctx.out(), "null");
        return fmt::format_to(ctx.out(), "{}v{}", e.index, e.generation);
    }
};
