#include "client/ecs/notification.hpp"

namespace client::ecs::notification {

void NotificationPlugin::build(engine::App&) const {}

}  // namespace client::ecs::notification
