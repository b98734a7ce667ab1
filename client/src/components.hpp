#pragma once
// Marker components of the client's own entities.

namespace client::components {

// The player's own ship.
struct OwnShipEntity {};

// The entity of the player's own user.
struct OwnUserEntity {};

// A ship or torpedo that the server reported destroyed; starts its explosion.
struct Destroyed {};

}  // namespace client::components
