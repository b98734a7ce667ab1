// libFuzzer binary for the server-packet decoder.
#include "fuzz_targets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return packets::fuzz::fuzz_server_packet(data, size);
}
