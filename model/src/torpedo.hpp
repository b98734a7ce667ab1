#pragma once
// Torpedo state, the torpedo marker components and the firing ship's id.
#include <cstdint>
#include <string_view>

#include "model/reflect.hpp"

namespace model::torpedo {

enum class TorpedoStatus : std::uint8_t {
    /// Torpedo is on its way until lifetime is over or something is hit
    Armed,
    /// Torpedo is canceled by its owner
    SelfDetonated,
    /// Torpedo is detonated by energy wave by enemy before hitting
    Detonated,
    /// Torpedo has hit a target
    Exploded,
};
ENGINE_REFLECT_ENUM(TorpedoStatus, Armed, SelfDetonated, Detonated, Exploded)

// Marks torpedo entities and holds their state.
struct Torpedo {
    TorpedoStatus status = TorpedoStatus::Armed;
    bool operator==(const Torpedo&) const = default;
};

// Marks plasma torpedoes.
struct Plasma {
    bool operator==(const Plasma&) const = default;
};

// Network id of the ship that fired the torpedo.
struct TorpedoOwnerNetworkEntityId {
    std::uint32_t value = 0;
    bool operator==(const TorpedoOwnerNetworkEntityId&) const = default;
};

}  // namespace model::torpedo

template <>
struct model::EnumInfo<model::torpedo::TorpedoStatus> {
    static constexpr std::string_view type_path = "model::torpedo::TorpedoStatus";
    static constexpr std::string_view doc = "";
    static constexpr std::array<std::string_view, 4> variant_docs{
        "Torpedo is on its way until lifetime is over or something is hit",
        "Torpedo is canceled by its owner",
        "Torpedo is detonated by energy wave by enemy before hitting",
        "Torpedo has hit a target",
    };
};
