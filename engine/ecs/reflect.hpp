// Enum reflection: variant names and indexes from a small table declared beside the enum.
//
//   namespace client { enum class GameState { LoadingPass1, LoadingPass2, ... };
//                      ENGINE_REFLECT_ENUM(GameState, LoadingPass1, LoadingPass2, ...) }
//   engine::variant_name(GameState::LoadingPass2)     -> "LoadingPass2"
//   engine::variant_index(GameState::LoadingPass2)    -> 1 (position in the list)
//   engine::variant_from_name<GameState>("Game")      -> std::optional<GameState>
//   engine::variant_from_index<GameState>(26), engine::variants<GameState>(), enum_type_name<E>()
//   fmt::format("{}", GameState::Game)                -> "Game" (the debug form)
// The macro goes in the enum's own namespace and lists every variant once, in declaration order.
#pragma once

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

namespace engine {

template <class E, std::size_t N>
struct EnumTable {
    std::string_view type_name;
    std::array<E, N> values;
    std::array<std::string_view, N> names;
};

namespace detail {
template <std::size_t N>
constexpr std::array<std::string_view, N> split_names(std::string_view text) {
    std::array<std::string_view, N> out{};
    std::size_t i = 0;
    while (i < N) {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.front() == '\t'))
            text.remove_prefix(1);
        auto comma = text.find(',');
        auto name = text.substr(0, comma);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\n' || name.back() == '\t'))
            name.remove_suffix(1);
        out[i++] = name;
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return out;
}
}  // namespace detail

template <class E>
concept ReflectedEnum = std::is_enum_v<E> && requires(E e) { engine_enum_table(e); };

template <ReflectedEnum E>
inline constexpr auto enum_table_v = engine_enum_table(E{});

template <ReflectedEnum E>
constexpr const auto& enum_table() { return enum_table_v<E>; }

template <ReflectedEnum E>
constexpr std::string_view enum_type_name() { return enum_table<E>().type_name; }

template <ReflectedEnum E>
constexpr std::span<const E> variants() { return enum_table<E>().values; }

template <ReflectedEnum E>
constexpr std::optional<std::size_t> find_variant_index(E value) {
    const auto& t = enum_table<E>();
    for (std::size_t i = 0; i < t.values.size(); ++i)
        if (t.values[i] == value) return i;
    return std::nullopt;
}

// Position of the variant in its table; a value outside the table gives the table's size.
template <ReflectedEnum E>
constexpr std::size_t variant_index(E value) { return find_variant_index(value).value_or(enum_table<E>().values.size()); }

// Name of the variant; "?" for a value outside the table.
template <ReflectedEnum E>
constexpr std::string_view variant_name(E value) {
    auto i = find_variant_index(value);
    return i ? enum_table<E>().names[*i] : std::string_view("?");
}

template <ReflectedEnum E>
constexpr std::optional<E> variant_from_name(std::string_view name) {
    const auto& t = enum_table<E>();
    for (std::size_t i = 0; i < t.names.size(); ++i)
        if (t.names[i] == name) return t.values[i];
    return std::nullopt;
}

template <ReflectedEnum E>
constexpr std::optional<E> variant_from_index(std::size_t index) {
    const auto& t = enum_table<E>();
    if (index >= t.values.size()) return std::nullopt;
    return t.values[index];
}

}  // namespace engine

#define ENGINE_REFLECT_ENUM(E, ...)                                                                  \
    [[maybe_unused]] constexpr auto engine_enum_table(E) {                                           \
        constexpr auto values = [] {                                                                 \
            using enum E;                                                                            \
            return std::array<E, std::size(std::initializer_list<E>{__VA_ARGS__})>{__VA_ARGS__};     \
        }();                                                                                         \
        return ::engine::EnumTable<E, values.size()>{                                                \
            #E, values, ::engine::detail::split_names<values.size()>(#__VA_ARGS__)};                 \
    }

template <engine::ReflectedEnum E>
struct fmt::formatter<E> : fmt::formatter<std::string_view> {
    auto format(E value, format_context& ctx) const -> decltype(ctx.out()) {
        return fmt::formatter<std::string_view>::format(engine::variant_name(value), ctx);
    }
};
