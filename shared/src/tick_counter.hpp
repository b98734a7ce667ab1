#pragma once
// TickCounter: the count of fixed steps, compared with the server's tick count.

namespace shared {

struct TickCounter {
    unsigned __int128 value = 0;  // wraps to 0 after its maximum
    bool operator==(const TickCounter&) const = default;
};

}  // namespace shared
