/*
 * Starts work on a detached thread that names itself before running it; a std::system_error from
 * starting the thread becomes the returned text instead of reaching the caller.
 */
#include "engine/net/thread.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>

namespace engine::net {

std::optional<std::string> spawn_detached(const std::string& name, std::function<void()> work) {
    try {
        std::thread thread([name = name.substr(0, 15), work = std::move(work)] {
            pthread_setname_np(pthread_self(), name.c_str());
            work();
        });
        thread.detach();
        return std::nullopt;
    } catch (const std::system_error& e) {
        return std::string(e.what());
    }
}

}  // namespace engine::net
