/*
 * Parses font bytes already in memory into a Font; path is never opened and only labels the error
 * text.
 */
#include "engine/text/font_loader.hpp"

namespace engine::text {

std::variant<Font, std::string> load_font(std::vector<std::uint8_t> bytes, std::string_view path) {
    auto loaded = Font::load(std::move(bytes));
    if (auto* error = std::get_if<FontError>(&loaded))
        return "Failed to load font " + std::string(path) + ": " + error->message;
    return std::move(std::get<Font>(loaded));
}

}  // namespace engine::text
