#pragma once
// The message box.

namespace engine {
class App;
}

namespace client::ecs::messages {

struct MessagesPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::messages
