// Replays a fuzz corpus through a decoder's fuzz entry in the normal build:
//   packets_fuzz_replay server|client DIR...
// Exits 0 when every file passed (a broken property traps), 2 on a usage or file error.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "fuzz_targets.hpp"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s server|client DIR...\n", argv[0]);
        return 2;
    }
    const std::string_view target = argv[1];
    auto* entry = target == "server"   ? packets::fuzz::fuzz_server_packet
                  : target == "client" ? packets::fuzz::fuzz_client_packet
                                       : nullptr;
    if (!entry) {
        std::fprintf(stderr, "unknown target %s\n", argv[1]);
        return 2;
    }
    std::size_t files = 0;
    for (int i = 2; i < argc; ++i) {
        std::error_code ec;
        for (const auto& item : std::filesystem::directory_iterator(argv[i], ec)) {
            if (!item.is_regular_file()) continue;
            std::ifstream in(item.path(), std::ios::binary);
            const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
            entry(bytes.data(), bytes.size());
            ++files;
        }
        if (ec) {
            std::fprintf(stderr, "cannot read %s: %s\n", argv[i], ec.message().c_str());
            return 2;
        }
    }
    if (files == 0) {
        std::fprintf(stderr, "no corpus files\n");
        return 2;
    }
    std::printf("replayed %zu files through the %s decoder\n", files, argv[1]);
    return 0;
}
