// Decoding a realistic frame of server packets and encoding each client packet.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "packets/client_packets.hpp"
#include "packets/server_packets.hpp"

using namespace packets;
using model::faction::Faction;
using model::ship::ShipType;
using model::torpedo::TorpedoStatus;
using S = ServerPackets;
using C = ClientPackets;

namespace {

// One frame's payloads: 40 planets, 64 ships (one own, 55 seen, 8 hidden), 200 torpedoes,
// 50 phasers, 20 beams and 8 players, ids and values spread over the integer forms.
std::vector<std::vector<std::uint8_t>> frame() {
    // Packets are built as typed values first and encoded in a second pass, 8 + 40 + 1 + 55 + 8 +
    // 200 + 50 + 20 = 382 of them. The order of the blocks below is the order of the returned
    // payloads.
    std::vector<ServerPackets> packets;
    for (std::uint32_t i = 0; i < 8; ++i)
        packets.push_back({S::Player{3, {300 + i, "pilot-" + std::to_string(i), Faction(i % 4)}, i * 40, i * 7, i, i}});
    for (std::uint32_t i = 0; i < 40; ++i)
        packets.push_back({S::Planet{1000 + i, {i * 2500.0f, i * 1700.0f}, std::uint8_t(i & 0x3F), Faction(i % 5),
                                     std::uint8_t(i), "Planet " + std::to_string(i)}});
    packets.push_back({S::OwnShip{2000, 300, ShipType::Cruiser, 0x0004, {50000.0f, 50000.0f}, 90.0f, 1.5f, 230.0f,
                                  80, 1.0f, 50, 8, 90, 100, 10, 20, 30, 2, 40, 12000, 3000}});
    // Starts at 1 because id 2000 belongs to the own ship above. The second field, 300 + i % 8,
    // falls on the eight player ids 300 to 307, and i * 37 peaks at 55 * 37 = 2035, so the cast to
    // 16 bits loses nothing.
    for (std::uint32_t i = 1; i < 56; ++i)
        packets.push_back({S::OtherShip{2000 + i, 300 + i % 8, ShipType(i % 6), std::uint16_t(i * 37), {i * 900.0f, i * 800.0f},
                                        i * 6.5f, 0.5f * i, 1.0f, std::uint8_t(i), std::uint8_t(i % 5)}});
    // Carries the ship ids on from 2056, so the three ship groups together cover 2000 to 2063
    // without a gap or a repeat.
    for (std::uint32_t i = 56; i < 64; ++i)
        packets.push_back({S::HiddenShip{2000 + i, 300 + i % 8, ShipType(i % 6), 0x0002, 2.0f, 0}});
    // 2500 - i is unsigned but ends at 2301, so it can't wrap. 2000 + i % 64 runs over the ids of
    // all three ship groups, and i % 9 == 0 holds for 23 of the 200.
    for (std::uint32_t i = 0; i < 200; ++i)
        packets.push_back({S::Torpedo{70000 + i, 2500 - i, TorpedoStatus(i % 4), Faction(i % 4), 2000 + i % 64,
                                      {i * 300.0f, i * 200.0f}, i * 1.8f, 4.0f, i % 9 == 0}});
    // Multiplying by -1.0f turns i into a float before the sign applies; a plain -i would wrap
    // round in std::uint32_t.
    for (std::uint32_t i = 0; i < 50; ++i)
        packets.push_back({S::Phaser{90000 + i, 300, {i * 100.0f, -1.0f * i}, 2000 + i % 64}});
    for (std::uint32_t i = 0; i < 20; ++i)
        packets.push_back({S::SpatialForceBeam{95000 + i, 120, {i * 10.0f, i * 20.0f}, 2000 + i,
                                               SpatialForceKind(i % 2)}});
    std::vector<std::vector<std::uint8_t>> payloads;
    for (const auto& p : packets) {
        // An empty buffer is appended first and encoded into in place, which keeps one payload per
        // packet.
        payloads.emplace_back();
        encode(p, payloads.back());
    }
    return payloads;
}

// One iteration decodes the whole frame. The frame is built and its bytes are summed before the
// timed loop, so neither counts towards the result.
void DecodeServerFrame(benchmark::State& state) {
    const auto payloads = frame();
    std::size_t bytes = 0;
    for (const auto& p : payloads) bytes += p.size();
    for (auto _ : state) {
        for (const auto& p : payloads) {
            // The decoded value lives for one pass of the inner loop, so its destruction is timed
            // along with the decoding.
            auto decoded = decode_server_packet(p);
            benchmark::DoNotOptimize(decoded);
        }
    }
    // Items are packets, not frames: the reported rate is 382 per iteration. The setters take
    // signed 64-bit counts, hence the casts from the size_t products.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * payloads.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["packets"] = static_cast<double>(payloads.size());
}
BENCHMARK(DecodeServerFrame);

// The packet type is deduced from the captured argument, and the wrapping into ClientPackets
// happens once, outside the timed loop.
template <class Packet>
void EncodeClientPacket(benchmark::State& state, Packet packet) {
    const ClientPackets value{std::move(packet)};
    std::vector<std::uint8_t> out;
    // clear() keeps the capacity, so an encoding of up to 256 bytes needs no allocation inside the
    // loop and the timing shows the encoder alone.
    out.reserve(256);
    for (auto _ : state) {
        out.clear();
        encode(value, out);
        benchmark::DoNotOptimize(out.data());
    }
}
// The second macro argument becomes part of the benchmark's name, as in EncodeClientPacket/Ping.
BENCHMARK_CAPTURE(EncodeClientPacket, Ping, C::Ping{12.5});
BENCHMARK_CAPTURE(EncodeClientPacket, CommandB, C::CommandB{});
BENCHMARK_CAPTURE(EncodeClientPacket, JoinTeam, C::JoinTeam{Faction::Team3});
BENCHMARK_CAPTURE(EncodeClientPacket, Detonate, C::Detonate{});
BENCHMARK_CAPTURE(EncodeClientPacket, CommandD, C::CommandD{});
BENCHMARK_CAPTURE(EncodeClientPacket, CommandShiftD, C::CommandShiftD{});
// Braces don't shield commas from the preprocessor; this works because the macro is variadic and
// joins the pieces again.
BENCHMARK_CAPTURE(EncodeClientPacket, Login, C::Login{"some-pilot", "0123456789abcdef0123456789abcdef", {0, 4, 0}});
BENCHMARK_CAPTURE(EncodeClientPacket, Chat, C::Chat{"hello there, team", Faction::Team1});
BENCHMARK_CAPTURE(EncodeClientPacket, Orbit, C::Orbit{});
BENCHMARK_CAPTURE(EncodeClientPacket, Refit, C::Refit{ShipType::Starbase});
BENCHMARK_CAPTURE(EncodeClientPacket, Repair, C::Repair{});
BENCHMARK_CAPTURE(EncodeClientPacket, Command11, C::Command11{});
BENCHMARK_CAPTURE(EncodeClientPacket, SetCourse, C::SetCourse{271.5f});
BENCHMARK_CAPTURE(EncodeClientPacket, SetSpeed, C::SetSpeed{2.0f});
BENCHMARK_CAPTURE(EncodeClientPacket, FirePhaser, C::FirePhaser{1200.0f, -300.0f});
BENCHMARK_CAPTURE(EncodeClientPacket, CommandF, C::CommandF{45.0f});
BENCHMARK_CAPTURE(EncodeClientPacket, CommandShiftF, C::CommandShiftF{10.0f, 20.0f});
BENCHMARK_CAPTURE(EncodeClientPacket, CommandDown, C::CommandDown{});
BENCHMARK_CAPTURE(EncodeClientPacket, CommandUp, C::CommandUp{});
BENCHMARK_CAPTURE(EncodeClientPacket, Cloak, C::Cloak{});
BENCHMARK_CAPTURE(EncodeClientPacket, Command20, C::Command20{});
BENCHMARK_CAPTURE(EncodeClientPacket, Shield, C::Shield{});
BENCHMARK_CAPTURE(EncodeClientPacket, SpatialForce, C::SpatialForce{1.0f, 2.0f, SpatialForceKind::Pressure});

}  // namespace
