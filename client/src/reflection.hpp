/*
 * Describes client types to the engine's reflection at compile time by specialising its templates.
 * Each StructInfo pairs a field's textual name with a member pointer, so generic code can walk a
 * record without knowing its type. KeyCode is handled as a named value instead, converted to and
 * from text.
 */
#pragma once
// Reflection data of the client's shared resources and of the UI kit's key event: type paths,
// fields in order and their documentation texts (engine/ecs/reflect_struct.hpp).

#include <optional>
#include <string_view>
#include <tuple>

#include "client/resources.hpp"
#include "client/ui/mod.hpp"
#include "engine/ecs/reflect_struct.hpp"
#include "engine/input/input.hpp"

namespace client::reflection {

// Repeats the comment on ChatMessage::received_secs word for word, line break included, so a
// change to one belongs in the other.
inline constexpr std::string_view received_secs_doc =
    "Real time in seconds when the message was received. `None` until the next frame stamps it,\n"
    "so the systems writing messages do not need the time.";
inline constexpr std::string_view own_id_doc = "Represents the own network id as assigned by the server after login.";

}  // namespace client::reflection

// A key code is reflected by its name rather than its number; from_name reverses name by searching
// with the same to_string.
template <>
struct engine::NamedValueInfo<engine::input::KeyCode> {
    static constexpr std::string_view type_path = "engine::input::KeyCode";
    static std::string_view name(engine::input::KeyCode key) { return engine::input::to_string(key); }
    static std::optional<engine::input::KeyCode> from_name(std::string_view name) {
        using engine::input::KeyCode;
        // Tries each code from Unidentified to SuperRight inclusive, so a code added outside these
        // bounds would not be found by name. The comparison is exact, including case, and the
        // first match wins.
        for (auto k = static_cast<std::uint16_t>(KeyCode::Unidentified); k <= static_cast<std::uint16_t>(KeyCode::SuperRight);
             ++k)
            if (engine::input::to_string(static_cast<KeyCode>(k)) == name) return static_cast<KeyCode>(k);
        // An unknown name yields no value, which keeps it distinct from the real code
        // Unidentified.
        return std::nullopt;
    }
};

// Renaming a member breaks the build here through its pointer, but the quoted name is separate
// text and must be changed by hand.
template <>
struct engine::StructInfo<client::resources::ChatMessage> {
    using T = client::resources::ChatMessage;
    static constexpr std::string_view type_path = "client::resources::ChatMessage";
    static constexpr auto fields = std::make_tuple(field("text", &T::text), field("faction", &T::faction),
                                                   field("received_secs", &T::received_secs,
                                                         client::reflection::received_secs_doc));
};

// Only the lines are reflected; `capacity` is a static constant and belongs to no instance.
template <>
struct engine::StructInfo<client::resources::MessageBuffer> {
    using T = client::resources::MessageBuffer;
    static constexpr std::string_view type_path = "client::resources::MessageBuffer";
    static constexpr auto fields = std::make_tuple(field("messages", &T::messages));
};

// The value is optional, so the reflected field also covers the time before the server has
// assigned an id.
template <>
struct engine::StructInfo<client::resources::OwnId> {
    using T = client::resources::OwnId;
    static constexpr std::string_view type_path = "client::resources::OwnId";
    static constexpr auto fields = std::make_tuple(field("value", &T::value, client::reflection::own_id_doc));
};

template <>
struct engine::StructInfo<client::resources::SelectedTeam> {
    using T = client::resources::SelectedTeam;
    static constexpr std::string_view type_path = "client::resources::SelectedTeam";
    static constexpr auto fields = std::make_tuple(field("value", &T::value));
};

// Has the same single field name as SelectedTeam; the type path tells the two apart.
template <>
struct engine::StructInfo<client::resources::SelectedShipType> {
    using T = client::resources::SelectedShipType;
    static constexpr std::string_view type_path = "client::resources::SelectedShipType";
    static constexpr auto fields = std::make_tuple(field("value", &T::value));
};

// Fields are listed in their declaration order, and a new HUD switch stays invisible to reflection
// until it is added here.
template <>
struct engine::StructInfo<client::resources::VisibleHudElements> {
    using T = client::resources::VisibleHudElements;
    static constexpr std::string_view type_path = "client::resources::VisibleHudElements";
    static constexpr auto fields =
        std::make_tuple(field("teamlist", &T::teamlist), field("messages", &T::messages), field("refit", &T::refit));
};

template <>
struct engine::StructInfo<client::resources::Metadata> {
    using T = client::resources::Metadata;
    static constexpr std::string_view type_path = "client::resources::Metadata";
    static constexpr auto fields = std::make_tuple(field("version", &T::version), field("universe_size", &T::universe_size));
};

// Names, path and documentation come from KeyEvent itself. The pairing is by index, so reordering
// field_names without the member pointers would label values wrongly: index 2 must stay "text",
// the one field with a documentation text.
template <>
struct engine::StructInfo<client::ui::KeyEvent> {
    using T = client::ui::KeyEvent;
    static constexpr std::string_view type_path = T::type_path;
    static constexpr auto fields =
        std::make_tuple(field(T::field_names[0], &T::entity), field(T::field_names[1], &T::key),
                        field(T::field_names[2], &T::text, T::text_doc), field(T::field_names[3], &T::alt),
                        field(T::field_names[4], &T::shift), field(T::field_names[5], &T::ctrl));
};
