// engine::net::http: one blocking HTTP(S) exchange (libcurl), its request and outcome records.
//
//   HttpRequest req{HttpMethod::Post, base + "/login", {{"Content-Type", "application/json"}}, body};
//   HttpOutcome out = perform(req);          // on a worker thread: it blocks
//   if (auto* r = std::get_if<HttpResponse>(&out)) ... r->status, r->body  else std::get<std::string>(out)
// Headers go out exactly as listed, nothing added. Every status is a response; only a failed exchange
// (connection, DNS, TLS, timeout, short body) is a transport error text. TLS always verifies the chain
// and host name against the trusted CAs: the file in SSL_CERT_FILE when set, else the system store.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace engine::net {

enum class HttpMethod { Get, Post, Put, Delete };

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The largest answer body taken in. The lobby service answers with small JSON documents; a body
// above this is a transport error, so a broken or hostile peer cannot fill the memory.
inline constexpr std::size_t max_response_body = 16u << 20;

struct HttpRequest {
    HttpMethod method = HttpMethod::Get;
    std::string url;  // http:// or https:// only; any other scheme is a transport error
    HttpHeaders headers;
    std::string body;  // sent with POST and PUT; a GET or DELETE carries none
    std::optional<std::chrono::milliseconds> timeout = std::chrono::seconds(30);
};

struct HttpResponse {
    std::uint16_t status = 0;
    std::string status_text;  // the standard reason phrase, "ERROR" for a code without one
    std::string body;
    std::string url;
    HttpHeaders headers;
};

// A response, or a transport error text.
using HttpOutcome = std::variant<HttpResponse, std::string>;

std::string_view http_method_name(HttpMethod method);
// The standard reason phrase of a status code, "ERROR" for a code that has none.
std::string_view http_reason_phrase(std::uint16_t status);

// Performs the exchange, blocking until it ends. Thread-safe; initialises libcurl once.
HttpOutcome perform(const HttpRequest& request);

// The blocking exchange behind an interface, so tests can put an in-process fake in its place.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual HttpOutcome perform(const HttpRequest& request) = 0;
};

// The real client: libcurl.
class CurlHttpClient final : public HttpClient {
public:
    HttpOutcome perform(const HttpRequest& request) override { return net::perform(request); }
};

}  // namespace engine::net
