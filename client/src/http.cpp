#include "client/http.hpp"

namespace client::http {

void HttpPlugin::build(engine::App&) const {}

}  // namespace client::http
