// engine::type_name<T>(): the compiler's name of a type ("client::resources::OwnId"), for messages.
#pragma once

#include <string_view>

namespace engine {

namespace detail {

template <class T>
constexpr std::string_view parse_type_name() {
    std::string_view f = __PRETTY_FUNCTION__;
    auto start = f.find("T = ") + 4;
    auto end = f.find_first_of(";]", start);
    return f.substr(start, end - start);
}

// Worked out once, at compile time: systems and observers take their name on every attach.
template <class T>
inline constexpr std::string_view kTypeName = parse_type_name<T>();

}  // namespace detail

template <class T>
constexpr std::string_view type_name() {
    return detail::kTypeName<T>;
}

}  // namespace engine
