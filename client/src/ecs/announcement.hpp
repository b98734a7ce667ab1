#pragma once
// The server's announcements.

#include "engine/app/app.hpp"

namespace client::ecs::announcement {

struct AnnouncementPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::announcement
