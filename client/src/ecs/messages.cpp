#include "client/ecs/messages.hpp"

namespace client::ecs::messages {

void MessagesPlugin::build(engine::App&) const {}

}  // namespace client::ecs::messages
