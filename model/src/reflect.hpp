#pragma once
// Reflection of the model's unit enums beyond the engine's variant table: type paths,
// documentation texts, and building or overwriting a value from another reflected value by
// variant name.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "engine/ecs/reflect.hpp"

namespace model {

// Specialised per enum with `type_path`, `doc` and `variant_docs` (in variant order).
template <class E>
struct EnumInfo;

template <class E>
inline constexpr std::size_t variant_count = engine::variants<E>().size();

// A reflected value as seen without its static type: its type path, and for an enum value
// the variant's name.
struct ReflectedValue {
    std::string_view type_path;
    std::optional<std::string_view> variant;  // none: the value is not an enum
};

template <class E>
ReflectedValue reflect(E value) {
    return {EnumInfo<E>::type_path, engine::variant_name(value)};
}

struct ReflectError {
    std::string message;
    bool operator==(const ReflectError&) const = default;
};

// The variant of E named like the reflected value's variant.
template <class E>
std::variant<E, ReflectError> from_reflected(const ReflectedValue& value) {
    if (!value.variant)
        return ReflectError{"expected an enum value for `" + std::string(EnumInfo<E>::type_path) + "`, got `" +
                            std::string(value.type_path) + "`"};
    if (auto v = engine::variant_from_name<E>(*value.variant)) return *v;
    return ReflectError{"variant `" + std::string(*value.variant) + "` does not exist in `" +
                        std::string(EnumInfo<E>::type_path) + "`"};
}

// Overwrites `target` with the variant of the same name; leaves it unchanged on error.
template <class E>
std::optional<ReflectError> apply_reflected(E& target, const ReflectedValue& value) {
    auto result = from_reflected<E>(value);
    if (auto* error = std::get_if<ReflectError>(&result)) return *error;
    target = std::get<E>(result);
    return std::nullopt;
}

}  // namespace model
