#pragma once
#include <cstdint>
#include <vector>

#include "packets/client_packets.hpp"
#include "packets/server_packets.hpp"

namespace game_server {

class LiveMatch {
public:
    static constexpr std::uint8_t kTickRate = 64;
    LiveMatch(std::uint64_t seed, std::uint32_t own_user, packets::server_packets::UniverseSize universe);
    void receive(const packets::ClientPackets& packet);
    std::vector<packets::ServerPackets> step();
};

}  // namespace game_server
