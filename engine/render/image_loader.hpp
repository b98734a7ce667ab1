#pragma once
// The PNG loader of the image store (also callable on bytes), and image size look-up.

#include <glm/vec2.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/ecs/assets.hpp"
#include "engine/render/assets.hpp"

namespace engine::render {

// The pixel size of a loaded image; none while it is not loaded.
std::optional<glm::uvec2> image_size(const Assets<Image>& images, AssetId<Image> id);

// PNG to an sRGB RGBA8 image; errors are texts that name the file and the problem.
std::variant<Image, std::string> load_png(std::vector<std::uint8_t> bytes, std::string_view path);

}  // namespace engine::render
