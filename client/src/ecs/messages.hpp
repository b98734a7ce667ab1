#pragma once
// The message box: the chat and local texts in faction colours, newest at the bottom.

#include <string>
#include <string_view>

#include "client/resources.hpp"
#include "client/ui/mod.hpp"
#include "model/faction.hpp"

#include "engine/app/app.hpp"

namespace client::ecs::messages {

// The box's root node.
struct MessageBox {};

inline constexpr std::size_t line_count = 15;

// Puts a message at the front, dropping the oldest when the buffer is full.
void push_message(resources::MessageBuffer& buffer, std::string text, model::faction::Faction faction);
void push_message(resources::MessageBuffer& buffer, std::string_view text, model::faction::Faction faction);
inline void push_message(resources::MessageBuffer& buffer, const char* text, model::faction::Faction faction) {
    push_message(buffer, std::string_view(text), faction);
}

// A line's alpha: full while shown or for 6 s after receipt, then falling to 0 at 8 s.
float line_alpha(bool shown, std::optional<double> received_secs, double now);

// The theme colour of a faction.
ui::Color faction_color(const ui::Theme& theme, model::faction::Faction faction);

struct MessagesPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::messages
