/*
 * Implements encoding, decoding, equality and version texts for both packet directions. The public
 * functions are thin wrappers over shared templates, so server and client packets follow the same
 * rules, and equality is itself defined through the encoder.
 */
#include <string>

#include "packets/client_packets.hpp"
#include "packets/server_packets.hpp"

namespace packets {

namespace {

template <class V>
std::string version_text(std::string_view name, const V& v) {
    // std::to_string takes the 8-bit parts as integers, so 4 prints as "4" and not as a control
    // character.
    return std::string(name) + "(" + std::to_string(v.major) + ", " + std::to_string(v.minor) + ", " +
           std::to_string(v.patch) + ")";
}

template <class P>
bool same_bytes(const P& a, const P& b) {
    std::vector<std::uint8_t> x, y;
    write_packet(a, x);
    write_packet(b, y);
    return x == y;
}

}  // namespace

namespace server_packets {

std::string debug_string(const ServerVersion& version) { return version_text("ServerVersion", version); }

bool operator==(const ServerPackets& a, const ServerPackets& b) { return same_bytes(a, b); }

void encode(const ServerPackets& packet, std::vector<std::uint8_t>& out) { write_packet(packet, out); }

DecodeResult<ServerPackets> decode_server_packet(std::span<const std::uint8_t> payload) {
    return read_packet<ServerPackets>(payload);
}

}  // namespace server_packets

namespace client_packets {

std::string debug_string(const ClientVersion& version) { return version_text("ClientVersion", version); }

bool operator==(const ClientPackets& a, const ClientPackets& b) { return same_bytes(a, b); }

void encode(const ClientPackets& packet, std::vector<std::uint8_t>& out) { write_packet(packet, out); }

DecodeResult<ClientPackets> decode_client_packet(std::span<const std::uint8_t> payload) {
    return read_packet<ClientPackets>(payload);
}

}  // namespace client_packets

}  // namespace packets
