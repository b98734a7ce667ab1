#pragma once
// Asset folders and their zip archives made at test time (PNG via stb, MP3 via sox, Debian's Roboto).

#include <stb/stb_image_write.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "testing/sound_fixtures.hpp"

namespace testing_assets {

inline constexpr const char* kRobotoLight = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Light.ttf";

inline void write_text(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A width x height PNG whose pixels depend on `seed`.
inline void write_png(const std::filesystem::path& p, int width, int height, int seed) {
    std::filesystem::create_directories(p.parent_path());
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>((i * 7 + seed * 31) % 251);
    if (!stbi_write_png(p.c_str(), width, height, 4, rgba.data(), width * 4))
        throw std::runtime_error("cannot write " + p.string());
}

// A width x height PNG of noise, which compresses about as badly as a photo-like texture.
inline void write_noise_png(const std::filesystem::path& p, int width, int height, int seed) {
    std::filesystem::create_directories(p.parent_path());
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    std::uint32_t x = static_cast<std::uint32_t>(seed) * 2654435761u + 1;
    for (auto& byte : rgba) {
        x = x * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(x >> 24);
    }
    if (!stbi_write_png(p.c_str(), width, height, 4, rgba.data(), width * 4))
        throw std::runtime_error("cannot write " + p.string());
}

inline void copy_font(const std::filesystem::path& p) {
    std::filesystem::create_directories(p.parent_path());
    std::filesystem::copy_file(kRobotoLight, p, std::filesystem::copy_options::overwrite_existing);
}

// Zips `folder` so that its files lie under "assets/" in the archive. Each part names a
// subfolder and the 7z method its files get ("" for the whole folder); Deflate by default.
inline void zip_folder(const std::filesystem::path& folder, const std::filesystem::path& zip,
                       const std::vector<std::pair<std::string, std::string>>& parts = {{"", "Deflate"}}) {
    const auto staging = zip.parent_path() / (zip.stem().string() + "_staging");
    std::filesystem::remove_all(staging);
    std::filesystem::create_directories(staging / "assets");
    std::filesystem::copy(folder, staging / "assets", std::filesystem::copy_options::recursive);
    std::filesystem::remove(zip);
    for (const auto& [subfolder, method] : parts) {
        const std::string cmd = "cd '" + staging.string() + "' && 7z a -tzip -mm=" + method + " '" +
                                std::filesystem::absolute(zip).string() + "' 'assets/" + subfolder + "' > /dev/null";
        if (std::system(cmd.c_str()) != 0) {
            std::filesystem::remove_all(staging);
            throw std::runtime_error("7z failed: " + cmd);
        }
    }
    std::filesystem::remove_all(staging);
}

}  // namespace testing_assets
