#pragma once
// The lifetime countdown: a lifetime ends when a frame's time step exceeds what is left.
#include "engine/time/duration.hpp"
#include "model/model.hpp"

namespace shared::lifetime {

// Counts the lifetime down by the frame's time step d. Returns true, leaving the lifetime as
// it is, when d exceeds it; a lifetime equal to d becomes zero and lives on.
inline bool count_down(model::RemainingLifetime& lifetime, engine::Duration d) {
    if (d > lifetime.value) return true;
    lifetime.value = lifetime.value - d;
    return false;
}

}  // namespace shared::lifetime
