#pragma once
// Small global records shared by several parts of the client.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>

#include "client/game_state.hpp"
#include "engine/time/timer.hpp"
#include "model/faction.hpp"
#include "model/ship.hpp"
#include "packets/server_packets.hpp"

namespace client::resources {

// How the assets are shipped.
enum class AssetFormat : std::uint8_t {
    Folder,  // files under `assets_path`
    Zip,     // `assets_path` is a zip archive
};
ENGINE_REFLECT_ENUM(AssetFormat, Folder, Zip)

// Where the lobby service is and where the assets are; fixed after start-up.
struct ApplicationConfiguration {
    std::string lobby_base_url;
    std::string assets_path;
    AssetFormat asset_format = AssetFormat::Folder;
};

// One line of the message box.
struct ChatMessage {
    std::string text;
    model::faction::Faction faction = model::faction::Faction::Unknown;
    // Real time in seconds when the message was received. `None` until the next frame stamps it,
    // so the systems writing messages do not need the time.
    std::optional<double> received_secs;
};

// The message box's lines, newest first, at most `capacity`.
struct MessageBuffer {
    static constexpr std::size_t capacity = 20;
    std::deque<ChatMessage> messages;
};

// Represents the own network id as assigned by the server after login.
struct OwnId {
    std::optional<std::uint32_t> value;
};

// The faction chosen on the faction selection screen.
struct SelectedTeam {
    model::faction::Faction value = model::faction::Faction::Unknown;
};

// The ship class chosen on the ship selection screen.
struct SelectedShipType {
    model::ship::ShipType value = model::ship::ShipType::Scout;
};

// Which optional HUD parts are shown.
struct VisibleHudElements {
    bool teamlist = true;
    bool messages = true;
    bool refit = false;
};

// What the game server reports about itself and its universe.
struct Metadata {
    std::array<std::uint8_t, 3> version{};       // major, minor, patch
    std::array<std::uint32_t, 2> universe_size{};  // extent along x and y, in world units
};

// The newest server packet per network id and object kind, refilled every frame.
struct ServerState {
    using Cache = std::unordered_map<std::uint32_t, packets::ServerPackets>;
    Cache players;
    Cache planets;
    Cache ships;
    Cache torpedos;
    Cache phasers;
    Cache spatial_force;
};

// A pending state change: `target` becomes the state when `timer` finishes.
struct SwitchGameStateTimer {
    engine::Timer timer;
    game_state::GameState target = game_state::GameState::LoadingPass1;
};

// The round-trip time to the game server in seconds, as the game-server link measured it last;
// 0 from start-up until the first measurement.
struct RoundTripTime {
    double secs = 0.0;
};

}  // namespace client::resources
