#pragma once
// Fuzz entry points of the two packet decoders, shared by the libFuzzer binaries and the
// corpus replay test. Each returns 0, and traps when a property of the encoding is broken.
#include <cstddef>
#include <cstdint>

namespace packets::fuzz {

int fuzz_server_packet(const std::uint8_t* data, std::size_t size);
int fuzz_client_packet(const std::uint8_t* data, std::size_t size);

}  // namespace packets::fuzz
