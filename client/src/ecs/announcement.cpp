#include "client/ecs/announcement.hpp"

namespace client::ecs::announcement {

void AnnouncementPlugin::build(engine::App&) const {}

}  // namespace client::ecs::announcement
