/*
 * Writes what happens on the server's connections as JSON lines. received() decodes a client
 * payload, and to_json() picks the fields() overload for the packet type held in the variant.
 * event(), received() and sent() each build one object and pass it to write(), which does nothing
 * when there is no file.
 */
#include "testing/game-server/record.hpp"

#include <stdexcept>

#include "engine/ecs/reflect.hpp"
#include "testing/game-server/scenario.hpp"

namespace game_server {

using packets::ClientPackets;

namespace {

template <class E>
std::string name(E value) {
    return std::string(engine::variant_name(value));
}

// Packets without data still give an empty object, so "packet" is present for each decoded kind.
template <int C>
nlohmann::json fields(const ClientPackets::Unit<C>&) {
    return nlohmann::json::object();
}
template <int C>
nlohmann::json fields(const ClientPackets::Scalar<C>& p) {
    return {{"value", p.value}};
}
template <int C>
nlohmann::json fields(const ClientPackets::Point<C>& p) {
    return {{"x", p.x}, {"y", p.y}};
}
nlohmann::json fields(const ClientPackets::Ping& p) { return {{"value", p.value}}; }
nlohmann::json fields(const ClientPackets::JoinTeam& p) { return {{"faction", name(p.faction)}}; }
nlohmann::json fields(const ClientPackets::Login& p) {
    return {{"username", p.username},
            {"game_token", p.game_token},
            {"version", {p.version.major, p.version.minor, p.version.patch}}};
}
nlohmann::json fields(const ClientPackets::Chat& p) { return {{"text", p.text}, {"faction", name(p.faction)}}; }
nlohmann::json fields(const ClientPackets::Refit& p) { return {{"ship_type", name(p.ship_type)}}; }
nlohmann::json fields(const ClientPackets::SpatialForce& p) {
    return {{"x", p.x}, {"y", p.y}, {"kind", name(p.kind)}};
}

}  // namespace

nlohmann::json to_json(const ClientPackets& packet) {
    // The overload is chosen at compile time for each alternative, so a new packet type without a
    // fields() overload does not compile.
    return std::visit([](const auto& p) { return fields(p); }, packet.value);
}

std::string_view server_packet_name(const packets::ServerPackets& packet) {
    // Indexed by the variant's position: the order must follow the alternatives of ServerPackets,
    // and a new one needs its name here.
    static constexpr std::string_view names[] = {"Pong",       "Metadata",         "Message",  "Player",
                                                 "Planet",     "OwnShip",          "OtherShip", "HiddenShip",
                                                 "Phaser",     "SpatialForceBeam", "Torpedo",  "ServerVersion",
                                                 "Announcement"};
    return names[packet.value.index()];
}

std::string hex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        // High half first: 0x1f gives '1', then 'f'.
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

Record::Record(const std::string& path, bool sent) : sent_(sent) {
    if (path.empty()) return;
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) throw std::runtime_error("cannot write the record " + path);
}

Record::~Record() {
    if (file_) std::fclose(file_);
}

void Record::write(const nlohmann::json& line) {
    if (!file_) return;
    // Client text may not be valid UTF-8, on which dump() would throw by default. Bad bytes become
    // replacement characters instead; the exact ones remain in "bytes".
    std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fflush(file_);
}

void Record::event(double t, std::uint64_t conn, std::string_view what, const nlohmann::json& extra) {
    nlohmann::json line{{"t", t}, {"conn", conn}, {"event", what}};
    // The default `extra` is null, not an object, and is skipped. A member named like one of the
    // three above would replace it.
    if (extra.is_object()) line.update(extra);
    write(line);
}

void Record::received(double t, std::uint64_t conn, std::span<const std::uint8_t> payload) {
    // Checked here as well as in write(), to save decoding when nothing is recorded.
    if (!file_) return;
    nlohmann::json line{{"t", t}, {"conn", conn}, {"event", "datagram"}};
    auto decoded = packets::decode_client_packet(payload);
    if (decoded) {
        line["kind"] = client_packet_name(decoded->value.index());
        line["packet"] = to_json(*decoded);
    } else {
        line["error"] = decoded.error().message();
    }
    // Added in both cases, so a payload that did not decode can still be examined.
    line["bytes"] = hex(payload);
    write(line);
}

void Record::sent(double t, std::uint64_t conn, std::string_view kind, std::span<const std::uint8_t> payload) {
    // Sent datagrams are recorded on request only.
    if (!sent_) return;
    write({{"t", t}, {"conn", conn}, {"event", "sent"}, {"kind", kind}, {"bytes", hex(payload)}});
}

}  // namespace game_server
