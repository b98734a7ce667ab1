#pragma once
// The HTTP request channel for the lobby-service request kinds.

namespace engine {
class App;
}

namespace client::http {

struct HttpPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::http
