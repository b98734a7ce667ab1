#pragma once
// Notifications.

namespace engine {
class App;
}

namespace client::ecs::notification {

struct NotificationPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::notification
