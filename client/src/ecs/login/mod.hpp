#pragma once
// Sign-in and registration.

#include "engine/app/app.hpp"

namespace client::ecs::login {

struct LoginPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::login
