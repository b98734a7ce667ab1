/*
 * Runs one HTTP(S) exchange on a libcurl handle of its own and turns the result into a response or
 * an error text. perform sets up the handle from the request, and two callbacks fill the response
 * while curl_easy_perform blocks. Afterwards it checks for an oversized body, then a transport
 * failure, then a missing status, and only then fills in the rest. Handle and header list live for
 * one call, so calls share only libcurl's global state, which must be ready before the first
 * handle is made.
 */
#include "engine/net/http.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace engine::net {

namespace {

// libcurl's global state: initialised once, before the first exchange, and never cleaned up,
// since worker threads may still run when the program exits.
void init_curl_once() {
    // The language runs a local static's initialiser once, and threads that arrive meanwhile wait
    // for it, so none goes on to create a handle too early.
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)done;
}

// Lets a unique_ptr own the handle, so each early return in perform frees it.
struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// What on_body works on: the body of the response being built, and a flag that tells perform why
// the exchange was cut off, since libcurl itself reports just a write error.
struct BodySink {
    std::string* body;
    bool too_large = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const size_t n = size * count;
    // The stored body never exceeds the limit, so this subtraction cannot wrap, while adding n to
    // the size could. With 16777000 of 16777216 bytes stored, a piece of 216 bytes still fits and
    // one of 217 is refused.
    if (n > max_response_body - sink->body->size()) {
        sink->too_large = true;
        return 0;  // ends the exchange with a write error
    }
    sink->body->append(data, n);
    return n;
}

// Turns " text/html\r\n" into "text/html". The result is a copy because the view points into
// libcurl's buffer, which is valid only during the callback.
std::string trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return std::string(s);
}

// Collects the header lines of the final response (a new status line starts a fresh list).
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* headers = static_cast<HttpHeaders*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // An interim answer such as 100 has headers of its own; the status line of the 200 after
        // it drops them.
        headers->clear();
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        // Splits at the first colon, so "X: a:b" keeps "a:b" as its value. Repeated names stay
        // separate entries in order of arrival, and the blank line that ends the headers has no
        // colon and is skipped.
        headers->emplace_back(std::string(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    // Ignored lines are reported as consumed too; any other count makes libcurl abort the
    // exchange.
    return size * count;
}

}  // namespace

std::string_view http_method_name(HttpMethod method) {
    switch (method) {
        case HttpMethod::Get: return "GET";
        case HttpMethod::Post: return "POST";
        case HttpMethod::Put: return "PUT";
        case HttpMethod::Delete: return "DELETE";
    }
    return "GET";
}

// Works from the code alone, so perform's status_text does not depend on the words a server sent.
// The views point at string literals and stay valid.
std::string_view http_reason_phrase(std::uint16_t status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 102: return "Processing";
        case 103: return "Early Hints";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return "ERROR";
    }
}

HttpOutcome perform(const HttpRequest& request) {
    init_curl_once();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return std::string("Could not create an HTTP handle");
    CURL* c = curl.get();

    // Starts zeroed, so an empty text after the exchange means libcurl left no detail.
    char error[CURL_ERROR_SIZE] = {};
    HttpResponse response;
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    // Keeps libcurl from using signals for timeouts, which would be unsafe with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // VERIFYPEER checks the certificate chain; the value 2 here makes the certificate match the
    // host name as well. One does not replace the other.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (const char* ca = std::getenv("SSL_CERT_FILE"); ca && *ca) curl_easy_setopt(c, CURLOPT_CAINFO, ca);
    // Covers the whole exchange. Without a value, or with 0, libcurl sets no such limit.
    if (request.timeout) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout->count()));
    // Only the web's schemes: a configured URL must not make the client read files or speak
    // other protocols.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Following redirects is not switched on, so a 3xx answer is returned as the response.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // libcurl keeps plain pointers to sink and response.headers, so both must outlive the
    // exchange.
    BodySink sink{&response.body};
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &response.headers);

    // Headers exactly as given; libcurl's own additions are blanked ("Name:" removes one).
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    // On success curl_slist_append returns the head of the list, often the pointer already held;
    // releasing first keeps reset from freeing it. On failure it returns null and the old list
    // stays owned.
    auto append = [&headers](const std::string& line) {
        curl_slist* next = curl_slist_append(headers.get(), line.c_str());
        if (next) {
            (void)headers.release();
            headers.reset(next);
        }
        return next != nullptr;
    };
    // Header names ignore case, so a caller's "content-type" counts as "Content-Type" and is not
    // blanked.
    auto has = [&request](std::string_view name) {
        for (const auto& [n, v] : request.headers)
            if (n.size() == name.size() &&
                std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
                return true;
        return false;
    };
    for (const auto& [name, value] : request.headers) {
        // "Name;" sends a header with an empty value; "Name:" would remove it.
        if (!append(value.empty() ? name + ";" : name + ": " + value)) return std::string("Out of memory");
    }
    // libcurl would otherwise add an Accept of its own, and Expect for some uploads.
    if (!has("Accept")) append("Accept:");
    if (!has("Expect")) append("Expect:");

    switch (request.method) {
        case HttpMethod::Get: curl_easy_setopt(c, CURLOPT_HTTPGET, 1L); break;
        case HttpMethod::Post:
            curl_easy_setopt(c, CURLOPT_POST, 1L);
            // Unless told otherwise, libcurl labels a POST body as form data.
            if (!has("Content-Type")) append("Content-Type:");
            break;
        case HttpMethod::Put:
            // Changes only the method word; the POSTFIELDS option below makes libcurl send the
            // body as it would for POST.
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "PUT");
            if (!has("Content-Type")) append("Content-Type:");
            break;
        case HttpMethod::Delete: curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "DELETE"); break;
    }
    // Only POST and PUT carry the body: giving libcurl a body would turn a GET into a POST.
    if (request.method == HttpMethod::Post || request.method == HttpMethod::Put) {
        // The explicit size lets a body hold zero bytes. libcurl does not copy the data, so
        // request.body must stay unchanged until the call returns.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    CURLcode code = curl_easy_perform(c);
    // Checked before the code, which would give just a general write error; the partial body is
    // discarded.
    if (sink.too_large)
        return "The answer's body is larger than " + std::to_string(max_response_body) + " bytes";
    // A 404 or 500 does not end up here, since the exchange itself succeeded.
    if (code != CURLE_OK) return std::string(error[0] ? error : curl_easy_strerror(code));

    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // libcurl gives 0 when no status arrived. The upper bound guards the narrowing below: 70000
    // would turn into 4464.
    if (status <= 0 || status > 65535) return std::string("No HTTP status in the response");
    response.status = static_cast<std::uint16_t>(status);
    response.status_text = std::string(http_reason_phrase(response.status));
    char* effective = nullptr;
    curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
    // The effective URL belongs to the handle, so it is copied before the handle is freed on
    // return.
    response.url = effective ? effective : request.url;
    return response;
}

}  // namespace engine::net
