#pragma once
// MP3 fixtures made at test time with sox (Debian's sox with libsox-fmt-mp3).

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_sound {

// A sine tone of `seconds` at `hz`, stereo 44.1 kHz unless `channels` says otherwise, at the
// encoder's default bit rate unless `kbps` is given.
inline void make_tone(const std::filesystem::path& mp3, double seconds, int hz = 440, int channels = 2, int kbps = 0) {
    std::filesystem::create_directories(mp3.parent_path());
    const std::string rate = kbps > 0 ? " -C " + std::to_string(kbps) : "";
    const std::string cmd = "sox -n -r 44100 -c " + std::to_string(channels) + rate + " '" + mp3.string() + "' synth " +
                            std::to_string(seconds) + " sine " + std::to_string(hz) + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("sox failed: " + cmd);
}

inline std::shared_ptr<const std::vector<std::uint8_t>> read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                             std::istreambuf_iterator<char>());
}

}  // namespace testing_sound
