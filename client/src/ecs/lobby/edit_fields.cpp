/*
 * Decides which keys change a field's text and how that text is shown; the caller owns the string.
 */
#include "client/ecs/lobby/edit_fields.hpp"

#include "engine/config/unicode.hpp"

namespace client::ecs::lobby {

namespace {
using namespace engine::config;

std::size_t limit_of(FieldRule rule) {
    return rule == FieldRule::UserName || rule == FieldRule::Password ? 20 : 30;
}

// User names take ASCII letters and digits only, while lobby names take whatever is_alphanumeric
// accepts.
bool accepts(FieldRule rule, char32_t c) {
    switch (rule) {
        case FieldRule::UserName:
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        case FieldRule::LobbyName: return is_alphanumeric(c) || c == ' ' || c == '-' || c == '_';
        case FieldRule::Password:
        case FieldRule::LobbyPassword: return true;
    }
    return false;
}
}  // namespace

bool apply_field_key(FieldRule rule, std::string& text, const ui::KeyEvent& key) {
    // Handled before the text checks, since Backspace must work whether or not the key carries
    // text.
    if (key.key == engine::input::KeyCode::Backspace) return pop_last_char(text);
    if (!key.text) return false;
    auto c = single_char(*key.text);
    if (!c || is_control(*c)) return false;
    // Characters are counted, not bytes: a user name of 19 takes one more, and one of 20 refuses
    // it.
    if (char_count(text) >= limit_of(rule) || !accepts(rule, *c)) return false;
    text += *key.text;
    return true;
}

std::string shown_field_text(FieldRule rule, std::string_view text) {
    if (rule == FieldRule::Password || rule == FieldRule::LobbyPassword) return std::string(char_count(text), '*');
    return std::string(text);
}

}  // namespace client::ecs::lobby
