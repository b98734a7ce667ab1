// testing_lobby::LobbyService: the loopback lobby service (lobby_service.py) as a child process of a
// C++ test, with its own test CA; ended with the object.
//
//   testing_lobby::LobbyService lobby({"--user", "ann:pw"});
//   setenv("SSL_CERT_FILE", lobby.ca_file().c_str(), 1);          // trust its certificate
//   config.lobby_base_url = lobby.base_url();                     // https://127.0.0.1:PORT
//   lobby.control(HttpMethod::Post, "/script", R"({"path":"/oidc/v1/authorize","status":401})");
//   nlohmann::json seen = lobby.records();                        // every request received, in order
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/net/http.hpp"
#include "testing/process.hpp"
#include "testing/tls/tls.hpp"

namespace testing_lobby {

class LobbyService {
public:
    explicit LobbyService(std::vector<std::string> args = {}, int time_limit_s = 300)
        : child_(command(certs_.dir.string(), std::move(args), time_limit_s)) {
        port_ = std::stoi(child_.read_line());
        control_port_ = std::stoi(child_.read_line());
    }

    std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }
    const std::string& ca_file() const { return certs_.ca; }
    int port() const { return port_; }

    // One request to the control endpoint (plain HTTP on loopback); the answer as the service gave it.
    engine::net::HttpOutcome control(engine::net::HttpMethod method, const std::string& path, std::string body = {}) const {
        engine::net::HttpRequest request{method, "http://127.0.0.1:" + std::to_string(control_port_) + path, {},
                                         std::move(body)};
        return engine::net::perform(request);
    }

    // The requests received after sequence number `since`: objects with method, path, headers
    // ([name, value] pairs), body, time, elapsed, seq and rule.
    nlohmann::json records(int since = 0) const {
        auto outcome = control(engine::net::HttpMethod::Get, "/requests?since=" + std::to_string(since));
        const auto* response = std::get_if<engine::net::HttpResponse>(&outcome);
        if (!response || response->status != 200) throw std::runtime_error("the lobby service's record is unreadable");
        return nlohmann::json::parse(response->body);
    }

private:
    static std::vector<std::string> command(const std::string& certs, std::vector<std::string> args, int limit) {
        std::vector<std::string> argv{"/usr/bin/python3", std::string(VORNA_SOURCE_DIR) + "/testing/lobby-service/lobby_service.py",
                                      "--certs", certs, "--time-limit", std::to_string(limit)};
        for (auto& a : args) argv.push_back(std::move(a));
        return argv;
    }

    testing_tls::TestCerts certs_;
    testing_process::Child child_;
    int port_ = 0;
    int control_port_ = 0;
};

}  // namespace testing_lobby
