#pragma once
// The HTTP request channel for the lobby-service request kinds.

#include "engine/app/app.hpp"

namespace client::http {

struct HttpPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::http
