/*
 * Fills CPU-side pixel buffers and computes atlas rectangles. Image::target goes through resize,
 * so a new target has zeroed pixels and revision 1, while solid writes its pixels directly and
 * leaves revision at 0.
 */
#include "engine/render/assets.hpp"

#include <glm/common.hpp>

namespace engine::render {

Image Image::target(std::uint32_t width, std::uint32_t height) {
    Image image;
    image.render_target = true;
    image.resize(width, height);
    return image;
}

Image Image::solid(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                   std::uint8_t a) {
    Image image;
    image.width = width;
    image.height = height;
    image.pixels.reserve(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i) image.pixels.insert(image.pixels.end(), {r, g, b, a});
    return image;
}

void Image::resize(std::uint32_t new_width, std::uint32_t new_height) {
    width = new_width;
    height = new_height;
    pixels.assign(std::size_t(width) * height * 4, 0);
    ++revision;
}

TextureAtlasLayout TextureAtlasLayout::from_grid(glm::uvec2 tile, std::uint32_t columns, std::uint32_t rows,
                                                 std::optional<glm::uvec2> padding, std::optional<glm::uvec2> offset) {
    const glm::uvec2 pad = padding.value_or(glm::uvec2(0)), off = offset.value_or(glm::uvec2(0));
    TextureAtlasLayout layout;
    for (std::uint32_t y = 0; y < rows; ++y)
        for (std::uint32_t x = 0; x < columns; ++x) {
            // Padding lies between tiles: with 16-pixel tiles, padding 2 and offset 1, column 1
            // spans x 19 to 35.
            const glm::uvec2 min = off + glm::uvec2(x, y) * (tile + pad);
            layout.textures.push_back({min, min + tile});
            // The size ends at the far edge of the last tile, without trailing padding; zero rows
            // or columns leave it at 0.
            layout.size = glm::max(layout.size, min + tile);
        }
    return layout;
}

}  // namespace engine::render
