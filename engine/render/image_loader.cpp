/*
 * Looks up image sizes in the store and decodes PNG bytes with stb_image into an Image, giving
 * back an error text when that fails.
 */
#include "engine/render/image_loader.hpp"

#include <stb/stb_image.h>

#include <cstring>

namespace engine::render {

std::optional<glm::uvec2> image_size(const Assets<Image>& images, AssetId<Image> id) {
    if (const Image* image = images.get(id)) return glm::uvec2{image->width, image->height};
    return std::nullopt;
}

std::variant<Image, std::string> load_png(std::vector<std::uint8_t> bytes, std::string_view path) {
    static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The size test comes first so that memcmp never reads past a short buffer. The signature also
    // rejects other formats that stb could decode.
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0)
        return "Failed to load image " + std::string(path) + ": not a PNG file";
    int width = 0, height = 0, channels = 0;
    // The final 4 forces RGBA whatever the file holds, so a 2x3 picture yields 24 bytes.
    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 4);
    if (pixels == nullptr) return "Failed to load image " + std::string(path) + ": " + stbi_failure_reason();
    Image image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    image.pixels.assign(pixels, pixels + static_cast<std::size_t>(width) * height * 4);
    stbi_image_free(pixels);
    return image;
}

}  // namespace engine::render
