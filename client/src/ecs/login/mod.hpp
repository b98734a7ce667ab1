#pragma once
// Sign-in and registration.

namespace engine {
class App;
}

namespace client::ecs::login {

struct LoginPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::login
