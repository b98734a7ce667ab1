#include "fuzz_targets.hpp"

#include <span>
#include <vector>

#include "packets/client_packets.hpp"
#include "packets/server_packets.hpp"

namespace packets::fuzz {

namespace {

// Whatever decodes must encode to a form no longer than the input it came from (the encoder
// writes the shortest integers) and decode again to the same packet; whatever fails must fail
// the same way every time.
template <class Decode>
int check(const std::uint8_t* data, std::size_t size, Decode decode) {
    const std::span<const std::uint8_t> input(data, size);
    const auto first = decode(input);
    if (!first.ok()) {
        const auto again = decode(input);
        if (again.ok() || !(again.error() == first.error())) __builtin_trap();
        (void)first.error().message();
        return 0;
    }
    std::vector<std::uint8_t> bytes;
    encode(*first, bytes);
    if (bytes.size() > size) __builtin_trap();
    const auto second = decode(bytes);
    if (!second.ok() || !(*second == *first)) __builtin_trap();
    return 0;
}

}  // namespace

int fuzz_server_packet(const std::uint8_t* data, std::size_t size) {
    return check(data, size, decode_server_packet);
}

int fuzz_client_packet(const std::uint8_t* data, std::size_t size) {
    return check(data, size, decode_client_packet);
}

}  // namespace packets::fuzz
