// Struct reflection: a type path, fields by name and index with their documentation texts, and a
// dynamic value that a typed value is read into and built (or updated) from, field by field.
//
//   struct Hud { bool teamlist = true; bool messages = true; };
//   template <> struct engine::StructInfo<Hud> {
//       static constexpr std::string_view type_path = "client::resources::Hud";
//       static constexpr auto fields = std::make_tuple(engine::field("teamlist", &Hud::teamlist),
//                                                      engine::field("messages", &Hud::messages, "docs"));
//   };
//   DynamicValue v = engine::to_dynamic(hud);           // a struct of two named bool values
//   auto built = engine::from_dynamic<Hud>(v);          // Hud, or a ReflectError naming the field
//   engine::debug_string(hud)                           // "Hud { teamlist: true, messages: true }"
//
// Fields may be bool, integers, floats, std::string, reflected enums (by variant name), named
// values (NamedValueInfo), Entity, std::optional, std::array, std::vector, std::deque of these, and reflected structs.
// Tables are written by hand beside each type.
#pragma once

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "engine/ecs/entity.hpp"
#include "engine/ecs/reflect.hpp"

namespace engine {

template <class S, class M>
struct FieldInfo {
    std::string_view name;
    M S::*member;
    std::string_view docs;
};

template <class S, class M>
constexpr FieldInfo<S, M> field(std::string_view name, M S::*member, std::string_view docs = {}) {
    return {name, member, docs};
}

// Specialised per reflected struct: `type_path` and a tuple `fields` of field(...) entries.
template <class T>
struct StructInfo;

// Specialised for a value type known by name only (an enum without a reflection table, say):
// `type_path`, `name(T) -> string_view` and `from_name(string_view) -> optional<T>`.
template <class T>
struct NamedValueInfo;

template <class T>
concept NamedValue = requires(T t, std::string_view n) {
    { NamedValueInfo<T>::type_path } -> std::convertible_to<std::string_view>;
    { NamedValueInfo<T>::name(t) } -> std::convertible_to<std::string_view>;
    { NamedValueInfo<T>::from_name(n) } -> std::same_as<std::optional<T>>;
};

template <class T>
concept ReflectedStruct = requires {
    { StructInfo<T>::type_path } -> std::convertible_to<std::string_view>;
    StructInfo<T>::fields;
};

// A value as reflection sees it. `type_path` names its type ("bool", "u32", "f64", "String",
// "Option<u32>", a struct's or an enum's path); `data` holds it.
struct DynamicValue;
using DynamicFields = std::vector<std::pair<std::string, DynamicValue>>;

struct DynamicValue {
    std::string type_path;
    // bool, integers (as 64 bits), floats (as f64), text and enum variant names, Entity bits,
    // items of a list or an option (0 or 1 item), or the named fields of a struct.
    std::variant<bool, std::int64_t, std::uint64_t, double, std::string, std::vector<DynamicValue>, DynamicFields> data;

    bool operator==(const DynamicValue&) const = default;
    const DynamicValue* field(std::string_view name) const {
        if (const auto* fields = std::get_if<DynamicFields>(&data))
            for (const auto& [n, v] : *fields)
                if (n == name) return &v;
        return nullptr;
    }
};

// Why a value could not be built: the type path and the field, in the message.
struct ReflectError {
    std::string message;
    bool operator==(const ReflectError&) const = default;
};

template <class T>
struct FieldDescription {
    std::size_t index;
    std::string_view name;
    std::string type_path;
    std::string_view docs;
};

namespace reflect_detail {

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type { using Item = T; };
template <class T> struct IsList : std::false_type {};
template <class T> struct IsList<std::vector<T>> : std::true_type { using Item = T; };
template <class T> struct IsList<std::deque<T>> : std::true_type { using Item = T; };
template <class T> struct IsArray : std::false_type {};
template <class T, std::size_t N> struct IsArray<std::array<T, N>> : std::true_type {
    using Item = T;
    static constexpr std::size_t size = N;
};

}  // namespace reflect_detail

template <class T>
std::string type_path_of() {
    using namespace reflect_detail;
    if constexpr (std::is_same_v<T, bool>) return "bool";
    else if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
    else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
    else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
    else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
    else if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
    else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
    else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
    else if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
    else if constexpr (std::is_same_v<T, float>) return "f32";
    else if constexpr (std::is_same_v<T, double>) return "f64";
    else if constexpr (std::is_same_v<T, std::string>) return "String";
    else if constexpr (std::is_same_v<T, Entity>) return "engine::Entity";
    else if constexpr (ReflectedEnum<T>) return std::string(enum_type_name<T>());
    else if constexpr (NamedValue<T>) return std::string(NamedValueInfo<T>::type_path);
    else if constexpr (ReflectedStruct<T>) return std::string(StructInfo<T>::type_path);
    else if constexpr (IsOptional<T>::value) return fmt::format("Option<{}>", type_path_of<typename IsOptional<T>::Item>());
    else if constexpr (IsList<T>::value) return fmt::format("List<{}>", type_path_of<typename IsList<T>::Item>());
    else if constexpr (IsArray<T>::value)
        return fmt::format("[{}; {}]", type_path_of<typename IsArray<T>::Item>(), IsArray<T>::size);
    else static_assert(sizeof(T) == 0, "not a reflected field type");
}

// The short name: the last part of the type path ("VisibleHudElements").
template <ReflectedStruct T>
std::string_view short_type_name() {
    std::string_view path = StructInfo<T>::type_path;
    auto at = path.rfind("::");
    return at == std::string_view::npos ? path : path.substr(at + 2);
}

template <ReflectedStruct T>
std::vector<FieldDescription<T>> fields_of() {
    std::vector<FieldDescription<T>> out;
    std::apply(
        [&](const auto&... f) {
            (out.push_back({out.size(), f.name,
                            type_path_of<std::remove_cvref_t<decltype(std::declval<T>().*(f.member))>>(), f.docs}),
             ...);
        },
        StructInfo<T>::fields);
    return out;
}

template <class T>
DynamicValue to_dynamic(const T& value) {
    using namespace reflect_detail;
    DynamicValue out{type_path_of<T>(), false};
    if constexpr (std::is_same_v<T, bool>) out.data = value;
    else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) out.data = std::int64_t{value};
    else if constexpr (std::is_integral_v<T>) out.data = std::uint64_t{value};
    else if constexpr (std::is_floating_point_v<T>) out.data = double{value};
    else if constexpr (std::is_same_v<T, std::string>) out.data = value;
    else if constexpr (std::is_same_v<T, Entity>) out.data = value.bits();
    else if constexpr (ReflectedEnum<T>) out.data = std::string(variant_name(value));
    else if constexpr (NamedValue<T>) out.data = std::string(NamedValueInfo<T>::name(value));
    else if constexpr (ReflectedStruct<T>) {
        DynamicFields fields;
        std::apply([&](const auto&... f) { (fields.emplace_back(std::string(f.name), to_dynamic(value.*(f.member))), ...); },
                   StructInfo<T>::fields);
        out.data = std::move(fields);
    } else if constexpr (IsOptional<T>::value) {
        std::vector<DynamicValue> items;
        if (value) items.push_back(to_dynamic(*value));
        out.data = std::move(items);
    } else {
        std::vector<DynamicValue> items;
        for (const auto& item : value) items.push_back(to_dynamic(item));
        out.data = std::move(items);
    }
    return out;
}

namespace reflect_detail {

// Builds `out` from `v`, whose type path must be T's; false with `error` set otherwise.
template <class T>
bool build(const DynamicValue& v, T& out, std::string& error, const std::string& where) {
    const std::string expected = type_path_of<T>();
    if (v.type_path != expected) {
        error = where + " has type " + v.type_path + ", expected " + expected;
        return false;
    }
    auto bad = [&] {
        error = where + " holds no value of type " + expected;
        return false;
    };
    if constexpr (std::is_same_v<T, bool>) {
        if (!std::holds_alternative<bool>(v.data)) return bad();
        out = std::get<bool>(v.data);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        if (!std::holds_alternative<std::int64_t>(v.data)) return bad();
        out = static_cast<T>(std::get<std::int64_t>(v.data));
    } else if constexpr (std::is_integral_v<T>) {
        if (!std::holds_alternative<std::uint64_t>(v.data)) return bad();
        out = static_cast<T>(std::get<std::uint64_t>(v.data));
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!std::holds_alternative<double>(v.data)) return bad();
        out = static_cast<T>(std::get<double>(v.data));
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!std::holds_alternative<std::string>(v.data)) return bad();
        out = std::get<std::string>(v.data);
    } else if constexpr (std::is_same_v<T, Entity>) {
        if (!std::holds_alternative<std::uint64_t>(v.data)) return bad();
        const std::uint64_t bits = std::get<std::uint64_t>(v.data);
        out = Entity{static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32)};
    } else if constexpr (ReflectedEnum<T>) {
        const auto* name = std::get_if<std::string>(&v.data);
        auto variant = name ? variant_from_name<T>(*name) : std::nullopt;
        if (!variant) {
            error = where + ": " + expected + " has no variant " + (name ? fmt::format("`{}`", *name) : std::string("of that form"));
            return false;
        }
        out = *variant;
    } else if constexpr (NamedValue<T>) {
        const auto* name = std::get_if<std::string>(&v.data);
        auto named = name ? NamedValueInfo<T>::from_name(*name) : std::nullopt;
        if (!named) {
            error = where + ": " + expected + " has no value " + (name ? fmt::format("`{}`", *name) : std::string("of that form"));
            return false;
        }
        out = *named;
    } else if constexpr (ReflectedStruct<T>) {
        if (!std::holds_alternative<DynamicFields>(v.data)) return bad();
        bool ok = true;
        std::apply(
            [&](const auto&... f) {
                ((ok = ok && [&] {
                      const DynamicValue* fv = v.field(f.name);
                      if (!fv) {
                          error = expected + ": missing field `" + std::string(f.name) + "`";
                          return false;
                      }
                      return build(*fv, out.*(f.member), error, expected + " field `" + std::string(f.name) + "`");
                  }()),
                 ...);
            },
            StructInfo<T>::fields);
        return ok;
    } else {
        const auto* items = std::get_if<std::vector<DynamicValue>>(&v.data);
        if (!items) return bad();
        if constexpr (IsOptional<T>::value) {
            if (items->size() > 1) return bad();
            if (items->empty()) {
                out.reset();
                return true;
            }
            typename IsOptional<T>::Item item{};
            if (!build(items->front(), item, error, where)) return false;
            out = std::move(item);
        } else if constexpr (IsArray<T>::value) {
            if (items->size() != IsArray<T>::size) return bad();
            for (std::size_t i = 0; i < items->size(); ++i)
                if (!build((*items)[i], out[i], error, where + "[" + std::to_string(i) + "]")) return false;
        } else {
            T list;
            for (std::size_t i = 0; i < items->size(); ++i) {
                typename IsList<T>::Item item{};
                if (!build((*items)[i], item, error, where + "[" + std::to_string(i) + "]")) return false;
                list.push_back(std::move(item));
            }
            out = std::move(list);
        }
    }
    return true;
}

}  // namespace reflect_detail

// A new T from a dynamic value of the same shape: every field present with its type. A value that
// lacks a field, or whose field has another type, is refused.
template <class T>
std::variant<T, ReflectError> from_dynamic(const DynamicValue& value) {
    T out{};
    std::string error;
    if (!reflect_detail::build(value, out, error, type_path_of<T>())) return ReflectError{std::move(error)};
    return out;
}

// Updates the fields of `target` that `value` names (others keep their values); on an error
// `target` is left unchanged.
template <ReflectedStruct T>
std::optional<ReflectError> apply_dynamic(T& target, const DynamicValue& value) {
    if (value.type_path != StructInfo<T>::type_path || !std::holds_alternative<DynamicFields>(value.data))
        return ReflectError{std::string(StructInfo<T>::type_path) + ": cannot apply a value of type " + value.type_path};
    T updated = target;
    std::string error;
    bool ok = true;
    std::apply(
        [&](const auto&... f) {
            ((ok = ok && [&] {
                  const DynamicValue* fv = value.field(f.name);
                  return !fv || reflect_detail::build(*fv, updated.*(f.member), error,
                                                      std::string(StructInfo<T>::type_path) + " field `" +
                                                          std::string(f.name) + "`");
              }()),
             ...);
        },
        StructInfo<T>::fields);
    if (!ok) return ReflectError{std::move(error)};
    target = std::move(updated);
    return std::nullopt;
}

// The debug form of a dynamic value: structs as "Name { field: value, ... }", options as
// "Some(...)" or "None", lists in brackets, texts in double quotes.
inline std::string debug_string(const DynamicValue& v) {
    struct Visit {
        const DynamicValue& v;
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(std::uint64_t u) const {
            return v.type_path == "engine::Entity" ? fmt::format("Entity({:#x})", u) : std::to_string(u);
        }
        std::string operator()(double d) const { return fmt::format("{}", d); }
        std::string operator()(const std::string& s) const {
            return v.type_path == "String" ? fmt::format("{:?}", s) : s;  // enums show their variant
        }
        std::string operator()(const std::vector<DynamicValue>& items) const {
            if (v.type_path.starts_with("Option<")) return items.empty() ? std::string("None") : fmt::format("Some({})", debug_string(items[0]));
            std::string out = "[";
            for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + debug_string(items[i]);
            return out + "]";
        }
        std::string operator()(const DynamicFields& fields) const {
            auto at = v.type_path.rfind("::");
            std::string out = at == std::string::npos ? v.type_path : v.type_path.substr(at + 2);
            out += " {";
            for (std::size_t i = 0; i < fields.size(); ++i)
                out += fmt::format("{}{}: {}", i ? ", " : " ", fields[i].first, debug_string(fields[i].second));
            return out + (fields.empty() ? "}" : " }");
        }
    };
    return std::visit(Visit{v}, v.data);
}

template <ReflectedStruct T>
std::string debug_string(const T& value) {
    return debug_string(to_dynamic(value));
}

}  // namespace engine
