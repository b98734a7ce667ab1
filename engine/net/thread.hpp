// engine::net::spawn_detached(name, work): starts a named OS thread that nobody waits for.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace engine::net {

// Starts `work` on a new detached thread named `name` (cut to the OS limit of 15 characters).
// Returns nothing on success, or the system's error text when the thread could not be started.
std::optional<std::string> spawn_detached(const std::string& name, std::function<void()> work);

}  // namespace engine::net
