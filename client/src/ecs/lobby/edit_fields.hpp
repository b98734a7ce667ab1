// Edit fields of the sign-in, registration and lobby screens: the typed text, its rule, its
// caption, and the key observer that edits it.
//
//   Entity f = spawn_edit_field<FieldRule::Password>(root, fonts, theme, 2, PasswordEdit{});
//   world: EditText{"secret"} on f; its caption child shows "******".
// A key adds its text only when that is one character that is not a control character and the
// rule accepts it; Backspace drops the last character. Password fields show one "*" per
// character and carry the engine's Secret marker, so their keys never reach the log.
#pragma once

#include <string>
#include <string_view>

#include "client/assets/mod.hpp"
#include "client/ui/interaction.hpp"
#include "client/ui/mod.hpp"
#include "client/ui/widgets.hpp"
#include "engine/ecs/ecs.hpp"

namespace client::ecs::lobby {

enum class FieldRule : std::uint8_t { UserName, Password, LobbyName, LobbyPassword };

// The field's text as typed (the clear text of a password field).
struct EditText {
    std::string value;
};
// The text entity that shows a field.
struct FieldCaption {
    engine::Entity field;
};

// Applies a key to `text`; true when the text changed.
bool apply_field_key(FieldRule rule, std::string& text, const ui::KeyEvent& key);
// What the field shows for `text`.
std::string shown_field_text(FieldRule rule, std::string_view text);

template <FieldRule R>
void edit_text(engine::On<ui::KeyEvent> ev, engine::Query<engine::Mut<EditText>> fields,
               engine::Query<engine::Mut<ui::Text>, const FieldCaption> captions) {
    auto field = fields.get(ev.target());
    if (!field) return;
    auto& [text] = *field;
    std::string value = text->value;
    if (!apply_field_key(R, value, ev.event())) return;
    text.set(EditText{value});
    for (auto [caption, of] : captions)
        if (of.field == ev.target()) caption.set_if_neq(ui::Text{shown_field_text(R, value)});
}

// Spawns a field with its caption under `parent`, with the markers given.
template <FieldRule R, class... Markers>
engine::Entity spawn_edit_field(engine::ChildBuilder& parent, const assets::FontAssets& fonts, const ui::Theme& theme,
                                std::uint8_t focus_order, Markers... markers) {
    auto field = parent.spawn(ui::edit_field(theme), ui::FocusOrder{focus_order}, EditText{}, markers...);
    if constexpr (R == FieldRule::Password || R == FieldRule::LobbyPassword) field.insert(ui::Secret{});
    field.observe(edit_text<R>);
    ui::add_hover_observers(field);
    const engine::Entity id = field.id();
    field.with_children(
        [&](engine::ChildBuilder& b) { b.spawn(ui::edit_field_text("", fonts.orbitron, theme), FieldCaption{id}); });
    return id;
}

}  // namespace client::ecs::lobby
