#pragma once
// Notifications: short texts about requests and connections, each shown for 3 s in a stack at the
// top right of the window.

#include <string>

#include "client/assets/mod.hpp"
#include "client/ui/mod.hpp"
#include "engine/time/duration.hpp"

#include "engine/app/app.hpp"

namespace client::resources {
// A text for the player; `is_error` when it reports a failure.
struct NotificationMessage {
    std::string text;
    bool is_error = false;
};
}  // namespace client::resources

namespace client::ecs::notification {

// The one container of the notification entries.
struct NotificationStack {};

// What an entry shows.
struct Notification {
    std::string text;
    bool is_error = false;
};

inline constexpr engine::Duration notification_lifetime{3, 0};
inline constexpr std::size_t max_notifications = 5;

struct NotificationPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::notification
