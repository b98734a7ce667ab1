#include "testing/game-server/live_match.hpp"

namespace game_server {
LiveMatch::LiveMatch(std::uint64_t, std::uint32_t, packets::server_packets::UniverseSize) {}
void LiveMatch::receive(const packets::ClientPackets&) {}
std::vector<packets::ServerPackets> LiveMatch::step() { return {}; }
}  // namespace game_server
