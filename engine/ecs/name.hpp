// engine::Name: an optional debug name of an entity ("UI Camera"), shown in log lines.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace engine {

struct Name {
    std::string value;

    Name() = default;
    Name(std::string v) : value(std::move(v)) {}  // NOLINT: implicit, Name{"Ship 17"}
    Name(const char* v) : value(v) {}             // NOLINT
    std::string_view as_str() const { return value; }
    bool operator==(const Name&) const = default;
};

}  // namespace engine

template <>
struct fmt::formatter<engine::Name> : fmt::formatter<std::string_view> {
    auto format(const engine::Name& n, format_context& ctx) const -> decltype(ctx.out()) {
        return fmt::formatter<std::string_view>::format(n.value, ctx);
    }
};
