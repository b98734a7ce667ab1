/*
 * Turns packets into short strings for tests. packet_text visits the packet's variant and picks a
 * format by the type it holds, and packet_texts applies that to a whole list in order, so a test
 * can compare everything that was sent with a literal list of strings. A packet type without a
 * branch of its own reads as "other", so two such types look the same in a list.
 */
#pragma once
// ClientPackets as short texts with floats to one decimal, so that tables of expected commands
// read plainly and compare without depending on the last bits of a conversion.

#include <fmt/format.h>

#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "packets/client_packets.hpp"

namespace client::testing {

inline std::string packet_text(const packets::ClientPackets& packet) {
    using P = packets::ClientPackets;
    // The lambda names std::string as its result because std::visit needs one return type for all
    // alternatives, while some branches return a literal and others the string from fmt::format.
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            // With if constexpr, v.value or v.x is compiled only for the types that have it. A
            // speed of 9.04 becomes "SetSpeed 9.0".
            if constexpr (std::is_same_v<T, P::SetSpeed>) return fmt::format("SetSpeed {:.1f}", v.value);
            else if constexpr (std::is_same_v<T, P::SetCourse>) return fmt::format("SetCourse {:.1f}", v.value);
            else if constexpr (std::is_same_v<T, P::CommandF>) return fmt::format("CommandF {:.1f}", v.value);
            else if constexpr (std::is_same_v<T, P::FirePhaser>) return fmt::format("FirePhaser {:.1f},{:.1f}", v.x, v.y);
            else if constexpr (std::is_same_v<T, P::CommandShiftF>)
                return fmt::format("CommandShiftF {:.1f},{:.1f}", v.x, v.y);
            else if constexpr (std::is_same_v<T, P::SpatialForce>)
                return fmt::format("SpatialForce {:.1f},{:.1f} {}", v.x, v.y,
                                   v.kind == packets::SpatialForceKind::Tractor ? "Tractor" : "Pressure");
            else if constexpr (std::is_same_v<T, P::Refit>) return fmt::format("Refit {}", int(v.ship_type));
            else if constexpr (std::is_same_v<T, P::CommandB>) return "CommandB";
            else if constexpr (std::is_same_v<T, P::Detonate>) return "Detonate";
            else if constexpr (std::is_same_v<T, P::CommandD>) return "CommandD";
            else if constexpr (std::is_same_v<T, P::CommandShiftD>) return "CommandShiftD";
            else if constexpr (std::is_same_v<T, P::Orbit>) return "Orbit";
            else if constexpr (std::is_same_v<T, P::Repair>) return "Repair";
            else if constexpr (std::is_same_v<T, P::CommandDown>) return "CommandDown";
            else if constexpr (std::is_same_v<T, P::CommandUp>) return "CommandUp";
            else if constexpr (std::is_same_v<T, P::Cloak>) return "Cloak";
            else if constexpr (std::is_same_v<T, P::Shield>) return "Shield";
            else return "other";
        },
        packet.value);
}

// An empty list gives an empty result, and repeated packets stay as repeated entries.
inline std::vector<std::string> packet_texts(const std::vector<packets::ClientPackets>& packets) {
    std::vector<std::string> out;
    for (const auto& p : packets) out.push_back(packet_text(p));
    return out;
}

}  // namespace client::testing
