#pragma once
// Target lock.

namespace engine {
class App;
}

namespace client::ecs::game::lock {

struct LockPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::game::lock
