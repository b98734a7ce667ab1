/*
 * Turns raw file bytes into image and font assets, checking the leading bytes first so that a file
 * of the wrong kind gets a clear error text in place of an asset.
 */
#include "engine/asset/image.hpp"

#include <stb/stb_image.h>

#include <cstring>

namespace engine {

std::optional<ImageSize> image_size(const Assets<Image>& images, AssetId<Image> id) {
    if (const Image* image = images.get(id)) return ImageSize{image->width, image->height};
    return std::nullopt;
}

std::variant<Image, std::string> load_png(std::vector<std::uint8_t> bytes, std::string_view path) {
    static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The size test must come first, since memcmp reads eight bytes. The signature test is needed
    // because stb_image also decodes other formats.
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0)
        return "Failed to load image " + std::string(path) + ": not a PNG file";
    int width = 0, height = 0, channels = 0;
    // The final 4 asks for RGBA output whatever the file holds, while channels receives the file's
    // own count and is not used.
    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 4);
    if (pixels == nullptr)
        return "Failed to load image " + std::string(path) + ": " + stbi_failure_reason();
    // Copies the pixels before stb's buffer is freed. A 3 by 2 image takes 3 * 2 * 4 = 24 bytes.
    Image image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                std::vector<std::uint8_t>(pixels, pixels + static_cast<std::size_t>(width) * height * 4)};
    stbi_image_free(pixels);
    return image;
}

std::variant<FontData, std::string> load_font(std::vector<std::uint8_t> bytes, std::string_view path) {
    // sfnt versions: TrueType (0x00010000 or "true"), CFF ("OTTO"), collections ("ttcf").
    const bool sfnt = bytes.size() >= 12 && (std::memcmp(bytes.data(), "\0\1\0\0", 4) == 0 ||
                                             std::memcmp(bytes.data(), "true", 4) == 0 ||
                                             std::memcmp(bytes.data(), "OTTO", 4) == 0 ||
                                             std::memcmp(bytes.data(), "ttcf", 4) == 0);
    if (!sfnt) return "Failed to load font " + std::string(path) + ": not a TrueType or OpenType file";
    // The bytes are moved, not copied, and copies of the FontData share them.
    return FontData{std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))};
}

}  // namespace engine
