#pragma once
// The message box.

#include "engine/app/app.hpp"

namespace client::ecs::messages {

struct MessagesPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::messages
