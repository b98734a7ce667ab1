#pragma once
// Variant tables of the model's unit enums: names, indices and documentation texts, shared by
// the text forms, the wire encoding (variant counts) and the reflection registration.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace model {

struct EnumVariant {
    std::string_view name;
    std::string_view doc;
};

// Specialised per enum with `type_path`, `short_name` and `variants` (in index order).
template <class E>
struct EnumTable;

template <class E>
inline constexpr std::size_t variant_count = EnumTable<E>::variants.size();

template <class E>
constexpr std::string_view variant_name(E value) {
    return EnumTable<E>::variants[static_cast<std::size_t>(value)].name;
}

template <class E>
constexpr std::optional<E> enum_from_index(std::uint64_t index) {
    if (index >= variant_count<E>) return std::nullopt;
    return static_cast<E>(index);
}

template <class E>
constexpr std::optional<E> enum_from_name(std::string_view name) {
    const auto& variants = EnumTable<E>::variants;
    for (std::size_t i = 0; i < variants.size(); ++i)
        if (variants[i].name == name) return static_cast<E>(i);
    return std::nullopt;
}

}  // namespace model
