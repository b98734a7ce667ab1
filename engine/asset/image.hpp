#pragma once
// CPU-side asset types the loaders produce: decoded images and font files.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/ecs/assets.hpp"

namespace engine {

// A decoded picture: 8-bit sRGB RGBA, rows from top to bottom, `width * height * 4` bytes.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// A TrueType/OpenType font file's bytes, which the text engine turns into a usable font.
struct FontData {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const ImageSize&) const = default;
};

// The pixel size of a loaded image; none while it is not loaded.
std::optional<ImageSize> image_size(const Assets<Image>& images, AssetId<Image> id);

// Loaders (also callable on bytes directly); errors are texts that name the problem.
std::variant<Image, std::string> load_png(std::vector<std::uint8_t> bytes, std::string_view path);
std::variant<FontData, std::string> load_font(std::vector<std::uint8_t> bytes, std::string_view path);

}  // namespace engine
