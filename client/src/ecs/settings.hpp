#pragma once
// The settings screen.

namespace engine {
class App;
}

namespace client::ecs::settings {

struct SettingsPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::settings
