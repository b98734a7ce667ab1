// The link's data path: pings and queued client packets out in the fixed step, server packets
// in and routed in post-update, with the tick synchronisation of Metadata packets.
#include <cmath>
#include <limits>

#include "client/ecs/game/server_link.hpp"
#include "client/ecs/messages.hpp"
#include "engine/log/log.hpp"

namespace client::ecs::game::server_link {

namespace {

constexpr engine::log::Logger lg{"client::ecs::game::server_link"};
using u128 = unsigned __int128;
constexpr u128 u128_max = ~u128{0};

// Tests against the room left above b, since a + b itself would wrap round to a small count before
// it could be compared.
u128 saturating_add(u128 a, u128 b) { return a > u128_max - b ? u128_max : a + b; }

// floor(x) as a 128-bit count: negative or NaN gives 0, beyond the largest count the largest.
u128 saturating_floor(double x) {
    // Written as a negated comparison because NaN fails every ordering test and so lands here,
    // along with negatives and fractions below one.
    if (!(x >= 1.0)) return 0;
    // This is 2 to the power 128. Casting a double this large to the integer type is undefined,
    // hence the test before the cast.
    constexpr double two_to_128 = 340282366920938463463374607431768211456.0;
    if (x >= two_to_128) return u128_max;
    return static_cast<u128>(std::floor(x));
}

// Takes digits from the low end and puts each in front: 305 grows as 5, 05, 305. Zero needs its
// own case, as the loop would leave the string empty.
std::string decimal(u128 v) {
    if (v == 0) return "0";
    std::string out;
    while (v > 0) {
        out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    }
    return out;
}

engine::net::Decoded<ServerPackets> decode(std::span<const std::uint8_t> payload) {
    auto result = packets::decode_server_packet(payload);
    if (!result) return engine::net::DecodeError{result.error().message()};
    return std::move(result).value();
}

// Returns the error text, or nothing on success. The caller owns the buffer so that it can serve
// several sends; it is emptied first so that no bytes of the previous packet remain.
template <class T>
std::optional<std::string> send_packet(engine::net::QuicClient& quic, const T& packet, std::vector<std::uint8_t>& buf) {
    buf.clear();
    packets::client_packets::encode(packet, buf);
    return quic.send(buf);
}

}  // namespace

// Steers the local counter to run one tick ahead of the server's estimated count by stretching or
// shrinking the step by a twentieth. With a rate of 50, local 1000, server 995 and a round trip of
// 0.1 s, half the trip is 2.5 periods, floored to 2, so assumed is 997; local is more than one
// ahead and the step grows from 0.02 to 0.021 s. The rate must not be zero.
TickSync synchronise_ticks(u128 local, u128 server, std::uint8_t tick_rate, double round_trip_secs) {
    TickSync sync;
    const double period = 1.0 / static_cast<double>(tick_rate);
    const u128 distance = local > server ? local - server : server - local;
    if (distance > tick_reset_distance) {
        sync.reset = true;
        // A distance of exactly 20 is still corrected gradually; from 21 on the server's raw count
        // is taken, without the half round trip.
        sync.assumed = server;
        sync.step_secs = period;
        return sync;
    }
    const u128 half = saturating_floor(round_trip_secs * 0.5 / period);
    sync.assumed = saturating_add(server, half);
    // A counter level with or behind the estimate gets a shorter step to catch up. The addition in
    // the next branch cannot wrap, because an estimate at the largest count is always caught here.
    if (sync.assumed >= local)
        sync.correction = -period / 20.0;
    else if (local == sync.assumed + 1)
        sync.correction = 0.0;
    else
        sync.correction = period / 20.0;
    sync.step_secs = period + sync.correction;
    return sync;
}

// Averages the previous value with the newest sample, now minus echo. Previous 0.10, echo 5.00 and
// now 5.06 give a sample of 0.06 and a result of 0.08.
std::optional<double> round_trip_after_pong(double now_secs, double previous_secs, double echo_secs) {
    if (!std::isfinite(echo_secs)) return std::nullopt;
    const double rtt = (now_secs + previous_secs - echo_secs) * 0.5;
    // A result that is not finite must not be stored, since it would feed into each later average
    // and never leave it.
    if (!std::isfinite(rtt)) return std::nullopt;
    return rtt;
}

void handle_client_events(engine::MessageReader<ClientPackets> packets, engine::ResMut<engine::net::QuicClient> quic,
                          engine::Res<engine::RealTime> real_time) {
    auto& client = quic.get_mut();
    if (!client.is_connected()) return;
    std::vector<std::uint8_t> buf;
    // The ping carries the real-time clock because the pong's echo is later subtracted from that
    // same clock; it goes out ahead of the queued packets. A failed send is logged and the loop
    // carries on with the next packet.
    if (auto error = send_packet(client, ClientPackets{ClientPackets::Ping{real_time->elapsed_secs_f64()}}, buf))
        lg.warn("Failed to send ping packet to server {}", *error);
    for (const ClientPackets& packet : packets.read())
        if (auto error = send_packet(client, packet, buf)) lg.warn("Failed to send client packet to server {}", *error);
}

void handle_server_messages(engine::Commands commands, engine::ResMut<engine::net::QuicClient> quic,
                            engine::Res<engine::RealTime> real_time, engine::ResMut<resources::ServerState> state,
                            engine::ResMut<resources::RoundTripTime> rtt, engine::ResMut<engine::FixedTime> fixed,
                            engine::ResMut<shared::TickCounter> ticks, engine::ResMut<resources::MessageBuffer> buffer,
                            engine::MessageWriter<announcement::Announce> announce,
                            engine::MessageWriter<resources::NotificationMessage> notify,
                            engine::NextState<GameState> next) {
    auto& client = quic.get_mut();
    if (!client.is_connected()) return;
    auto& caches = state.get_mut();
    // Emptied before receiving, so an id absent from a cache means no news in this run, not that
    // the object is gone.
    for (auto* cache : {&caches.players, &caches.planets, &caches.ships, &caches.torpedos, &caches.phasers,
                        &caches.spatial_force})
        cache->clear();

    while (auto received = client.receive<ServerPackets>(decode)) {
        auto* packet = std::get_if<ServerPackets>(&*received);
        if (!packet) break;  // logged by the client; the rest waits for no one
        // Copies the id before the packet moves into the cache.
        auto store = [&](resources::ServerState::Cache& cache, std::uint32_t id) {
            // A later packet with the same id replaces the earlier one, so the handlers see the
            // newest state. The three ship kinds share one cache, where the last kind received
            // wins.
            cache.insert_or_assign(id, std::move(*packet));
        };
        std::visit(
            [&](auto& p) {
                using P = std::decay_t<decltype(p)>;
                if constexpr (std::is_same_v<P, ServerPackets::Pong>) {
                    if (auto value = round_trip_after_pong(real_time->elapsed_secs_f64(), rtt->secs, p.value))
                        if (*value != rtt->secs) rtt.get_mut().secs = *value;
                } else if constexpr (std::is_same_v<P, ServerPackets::Metadata>) {
                    commands.insert_resource(resources::Metadata{{p.version.major, p.version.minor, p.version.patch},
                                                                 {p.universe_size.x, p.universe_size.y}});
                    // Leaves only the visitor, so the receive loop goes on. A rate of zero would
                    // make the period infinite; the metadata above is stored regardless.
                    if (p.tick_rate == 0) return;
                    const TickSync sync = synchronise_ticks(ticks->value, p.tick_count, p.tick_rate, rtt->secs);
                    if (sync.reset) {
                        lg.info("Initialising local tick counter with server ticks: {}", decimal(p.tick_count));
                        ticks.set_if_neq(shared::TickCounter{p.tick_count});
                    } else {
                        lg.trace("Local tick counter: {},  assumed server tick count: {}, applying local tick step "
                                 "correction: {}",
                                 decimal(ticks->value), decimal(sync.assumed), sync.correction);
                    }
                    fixed.get_mut().set_timestep_secs_f64(sync.step_secs);
                } else if constexpr (std::is_same_v<P, ServerPackets::Message>) {
                    messages::push_message(buffer.get_mut(), std::string(p.text), p.faction);
                } else if constexpr (std::is_same_v<P, ServerPackets::Player>) {
                    store(caches.players, p.user_info.id);
                } else if constexpr (std::is_same_v<P, ServerPackets::Planet>) {
                    store(caches.planets, p.id);
                } else if constexpr (std::is_same_v<P, ServerPackets::OwnShip> ||
                                     std::is_same_v<P, ServerPackets::OtherShip> ||
                                     std::is_same_v<P, ServerPackets::HiddenShip>) {
                    store(caches.ships, p.id);
                } else if constexpr (std::is_same_v<P, ServerPackets::Phaser>) {
                    store(caches.phasers, p.id);
                } else if constexpr (std::is_same_v<P, ServerPackets::SpatialForceBeam>) {
                    store(caches.spatial_force, p.id);
                } else if constexpr (std::is_same_v<P, ServerPackets::Torpedo>) {
                    store(caches.torpedos, p.id);
                } else if constexpr (std::is_same_v<P, ServerPackets::ServerVersion>) {
                    lg.warn("Server version {}.{}.{} is incompatible with this client {}", p.version.major,
                            p.version.minor, p.version.patch,
                            packets::client_packets::debug_string(packets::client_packets::CLIENT_VERSION));
                    next.set(GameState::ShowLobbies);
                    notify.write(resources::NotificationMessage{
                        fmt::format("Client is outdated, the server needs version {}.{}", p.version.major,
                                    p.version.minor),
                        true});
                } else if constexpr (std::is_same_v<P, ServerPackets::Announcement>) {
                    announce.write(announcement::Announce{p.text, p.hold_secs, p.fade_secs});
                }
            },
            packet->value);
    }
}

}  // namespace client::ecs::game::server_link
