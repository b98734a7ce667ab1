// The source name of a function of this program ("client::ecs::lobby::refresh_rows"), for error
// messages that name systems; empty when the program carries no symbol for the address.
#pragma once

#include <string>
#include <string_view>

namespace engine::detail {

std::string function_name(const void* address);

// A system's name for messages: its function's name, else its type.
std::string system_display_name(const void* key, bool is_function, std::string_view type);

}  // namespace engine::detail
