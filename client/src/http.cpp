/*
 * Adds the engine's HTTP channel, instantiated for HttpKind, to the application.
 */
#include "client/http.hpp"

namespace client::http {

void HttpPlugin::build(engine::App& app) const { app.add_plugins(engine::net::HttpPlugin<HttpKind>{}); }

}  // namespace client::http
