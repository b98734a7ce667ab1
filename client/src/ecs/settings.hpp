#pragma once
// The settings screen.

#include "engine/app/app.hpp"

namespace client::ecs::settings {

struct SettingsPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::settings
