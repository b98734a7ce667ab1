// The game server's record: one JSON object per line for every connection event and every
// datagram a client sends, decoded with the packets library, flushed line by line so that a
// test can read it while the server runs.
//   {"t":0.512,"conn":1,"event":"connected"}
//   {"t":0.530,"conn":1,"event":"datagram","kind":"Login","packet":{"username":"ann",
//    "game_token":"tok","version":[0,4,0]},"bytes":"0603616e6e..."}
//   {"t":0.600,"conn":1,"event":"datagram","error":"...","bytes":"ff"}   (did not decode)
//   {"t":0.700,"conn":1,"event":"sent","kind":"Pong","bytes":"..."}      (with record-sent only)
//   {"t":9.000,"conn":1,"event":"closed","datagrams_sent":5120,"datagrams_waiting":0,"datagrams_received":700}
//   (datagrams_sent: put into QUIC packets on the wire; waiting: queued, never sent)
// "t" is seconds since the server started; "bytes" the payload in lower-case hex.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "packets/client_packets.hpp"
#include "packets/server_packets.hpp"

namespace game_server {

// The packet's fields by name; enums as their variant names.
nlohmann::json to_json(const packets::ClientPackets& packet);
std::string_view server_packet_name(const packets::ServerPackets& packet);
std::string hex(std::span<const std::uint8_t> bytes);

class Record {
public:
    // No file: records nothing.
    explicit Record(const std::string& path = {}, bool sent = false);
    ~Record();
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    // `extra` members are added to the line (an object).
    void event(double t, std::uint64_t conn, std::string_view what, const nlohmann::json& extra = nullptr);
    void received(double t, std::uint64_t conn, std::span<const std::uint8_t> payload);
    void sent(double t, std::uint64_t conn, std::string_view kind, std::span<const std::uint8_t> payload);

private:
    void write(const nlohmann::json& line);
    std::FILE* file_ = nullptr;
    bool sent_ = false;
};

}  // namespace game_server
