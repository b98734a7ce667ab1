#pragma once
// Notifications.

#include "engine/app/app.hpp"

namespace client::ecs::notification {

struct NotificationPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::notification
