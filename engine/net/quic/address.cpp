/*
 * Turns host text into IP addresses and back, and picks one address out of several. resolve_host
 * tries the text as a literal first and asks the OS resolver only when that fails; choose_address
 * reduces such a list to one entry. Both families share one 16-byte array, so the family field
 * decides how many bytes count.
 */
#include "engine/net/quic/address.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

namespace engine::net {

std::optional<IpAddress> IpAddress::parse(std::string_view text) {
    // inet_pton needs a terminated string, which a string_view does not promise.
    std::string s(text);
    IpAddress a;
    if (inet_pton(AF_INET, s.c_str(), a.bytes.data()) == 1) return a;
    a.family = Family::V6;
    if (inet_pton(AF_INET6, s.c_str(), a.bytes.data()) == 1) return a;
    return std::nullopt;
}

IpAddress IpAddress::unspecified(Family family) {
    IpAddress a;
    a.family = family;
    return a;
}

std::string IpAddress::to_string() const {
    char buf[INET6_ADDRSTRLEN] = {};
    inet_ntop(family == Family::V4 ? AF_INET : AF_INET6, bytes.data(), buf, sizeof buf);
    return buf;
}

std::variant<std::vector<IpAddress>, std::string> resolve_host(const std::string& host, std::uint16_t port) {
    if (auto literal = IpAddress::parse(host)) return std::vector<IpAddress>{*literal};
    addrinfo hints{};
    // Fixing one socket type keeps getaddrinfo from repeating an address for each type.
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_family = AF_UNSPEC;
    addrinfo* result = nullptr;
    std::string service = std::to_string(port);
    if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &result); rc != 0) return std::string(gai_strerror(rc));
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guard(result, freeaddrinfo);
    std::vector<IpAddress> out;
    for (addrinfo* ai = result; ai; ai = ai->ai_next) {
        IpAddress a;
        if (ai->ai_family == AF_INET) {
            // The other 12 bytes stay zero, so the defaulted operator== works for IPv4 too.
            std::memcpy(a.bytes.data(), &reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr, 4);
        } else if (ai->ai_family == AF_INET6) {
            a.family = IpAddress::Family::V6;
            std::memcpy(a.bytes.data(), &reinterpret_cast<sockaddr_in6*>(ai->ai_addr)->sin6_addr, 16);
        } else {
            continue;
        }
        out.push_back(a);
    }
    return out;
}

std::optional<IpAddress> choose_address(const std::vector<IpAddress>& addresses) {
    // A list of V6 a, V4 b gives b; V6 a, V6 b gives a.
    for (const IpAddress& a : addresses)
        if (a.family == IpAddress::Family::V4) return a;
    if (addresses.empty()) return std::nullopt;
    return addresses.front();
}

}  // namespace engine::net
