#pragma once
// The font store's loader: a TrueType/OpenType file to a text-engine font.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/text/text.hpp"

namespace engine::text {

// Errors are texts that name the file and the problem.
std::variant<Font, std::string> load_font(std::vector<std::uint8_t> bytes, std::string_view path);

}  // namespace engine::text
