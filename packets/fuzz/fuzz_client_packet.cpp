// libFuzzer binary for the client-packet decoder.
#include "fuzz_targets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return packets::fuzz::fuzz_client_packet(data, size);
}
