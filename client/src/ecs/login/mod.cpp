#include "client/ecs/login/mod.hpp"

namespace client::ecs::login {

void LoginPlugin::build(engine::App&) const {}

}  // namespace client::ecs::login
