// Loopback QUIC test server. Prints its UDP port on the first line, then serves until killed.
//   game-server --cert CHAIN --key KEY [--alpn ID] [--ipv6] [--close-after N] [--max-datagram-frame N]
// Every datagram is echoed back. A datagram "close" makes it close that connection; with
// --close-after N it closes a connection after echoing its N-th datagram.
#include "testing/game-server/quic_server.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

int main(int argc, char** argv) {
    testing_quic::QuicServerConfig config;
    std::uint64_t close_after = 0;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", argv[i]);
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--cert") config.cert_chain = value();
        else if (arg == "--key") config.key = value();
        else if (arg == "--alpn") config.alpn = value();
        else if (arg == "--ipv6") config.ipv6 = true;
        else if (arg == "--close-after") close_after = std::strtoull(value(), nullptr, 10);
        else if (arg == "--max-datagram-frame") config.max_datagram_frame = std::strtoull(value(), nullptr, 10);
        else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (config.cert_chain.empty() || config.key.empty()) {
        std::fprintf(stderr, "usage: game-server --cert CHAIN --key KEY [--alpn ID] [--ipv6] [--close-after N] "
                             "[--max-datagram-frame N]\n");
        return 2;
    }
    try {
        testing_quic::QuicServer server(config);
        server.on_datagram([close_after](testing_quic::QuicServer::Peer& peer, std::span<const std::uint8_t> payload) {
            if (std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()) == "close") {
                peer.close();
                return;
            }
            peer.send(payload);
            if (close_after && peer.datagrams_received() >= close_after) peer.close();
        });
        std::printf("%u\n", server.port());
        std::fflush(stdout);
        server.run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "game-server: %s\n", e.what());
        return 1;
    }
    return 0;
}
