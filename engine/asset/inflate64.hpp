#pragma once
// Deflate64 decoder: whole-buffer decoding of zip method 9 entries, which no system library reads.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace engine {

// Decodes a raw Deflate64 stream: Deflate with a 64 KiB window, length code 285 meaning
// 3 + 16 extra bits, and distance codes 30 and 31 (14 extra bits). Output longer than
// `max_size` is an error. Returns the decoded bytes or a text saying what is wrong.
std::variant<std::vector<std::uint8_t>, std::string> inflate64(std::span<const std::uint8_t> input,
                                                               std::size_t max_size);

}  // namespace engine
