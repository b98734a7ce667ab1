#pragma once
// The server's announcements.

namespace engine {
class App;
}

namespace client::ecs::announcement {

struct AnnouncementPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::announcement
