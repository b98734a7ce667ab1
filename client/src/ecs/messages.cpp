/*
 * Keeps the chat buffer and draws it as a column of text lines. push_message puts texts in without
 * a time; on the next update stamp_messages gives them one, and update_messages_visibility then
 * copies text, faction colour and alpha into the label children of the box. The labels are spawned
 * once and reused, so a new message changes their contents and not the entity tree. Game states
 * decide when the buffer is emptied and when the box exists.
 */
#include "client/ecs/messages.hpp"

#include <algorithm>

#include "client/ecs/game/cursor.hpp"
#include "engine/app/app.hpp"
#include "engine/render/transform.hpp"

namespace client::ecs::messages {

using engine::Commands;
using engine::Entity;
using engine::Mut;
using engine::Query;
using engine::Res;
using game_state::GameState;
using model::faction::Faction;
using resources::ChatMessage;
using resources::MessageBuffer;

// Index 0 is the newest message, so room is made at the back. The loop counts on a capacity of at
// least one.
void push_message(MessageBuffer& buffer, std::string text, Faction faction) {
    while (buffer.messages.size() >= MessageBuffer::capacity) buffer.messages.pop_back();
    // The time stays empty because no clock is at hand here; stamp_messages fills it in.
    buffer.messages.push_front(ChatMessage{std::move(text), faction, std::nullopt});
}

void push_message(MessageBuffer& buffer, std::string_view text, Faction faction) {
    push_message(buffer, std::string(text), faction);
}

float line_alpha(bool shown, std::optional<double> received_secs, double now) {
    // A message without a time is drawn opaque, as if it had just come in.
    if (shown || !received_secs) return 1.0F;
    double age = now - *received_secs;
    if (age < 6.0) return 1.0F;
    // Loses half of the alpha per second after the sixth: age 7 gives 1 - 1 * 0.5 = 0.5, age 8
    // gives 0, and age 10 would give -1, which the clamp raises to 0.
    return static_cast<float>(std::clamp(1.0 - (age - 6.0) * 0.5, 0.0, 1.0));
}

ui::Color faction_color(const ui::Theme& theme, Faction faction) {
    switch (faction) {
        case Faction::Team1: return ui::color(theme.team1_color);
        case Faction::Team2: return ui::color(theme.team2_color);
        case Faction::Team3: return ui::color(theme.team3_color);
        case Faction::Team4: return ui::color(theme.team4_color);
        case Faction::Neutral: return ui::color(theme.neutral_color);
        // Unknown leaves the switch for the return below, as does a value outside the enumerators.
        // With no default label, compilers can warn when a new faction is not handled.
        case Faction::Unknown: break;
    }
    return ui::color(theme.unknown_color);
}

namespace {

void clear_messages(engine::ResMut<MessageBuffer> buffer) {
    // Mutable access is taken only when there is something to clear, so an empty buffer is left
    // untouched.
    if (!buffer->messages.empty()) buffer.get_mut().messages.clear();
}

void stamp_messages(Res<engine::RealTime> time, engine::ResMut<MessageBuffer> buffer) {
    auto unstamped = [](const ChatMessage& m) { return !m.received_secs; };
    // On most updates nothing is new, and the early return avoids mutable access to the buffer.
    // All messages found without a time in one run get the same one, and a time once set is not
    // replaced.
    if (std::none_of(buffer->messages.begin(), buffer->messages.end(), unstamped)) return;
    const double now = time->elapsed_secs_f64();
    for (auto& m : buffer.get_mut().messages)
        if (!m.received_secs) m.received_secs = now;
}

void spawn_message_box(Commands commands, Res<assets::FontAssets> fonts, Res<ui::Theme> theme,
                       Query<engine::With<MessageBox>> boxes) {
    // FactionSelection can be entered while a box still exists; a second one would make single()
    // in the update system fail and freeze both.
    if (!boxes.empty()) return;
    using engine::ui::Val;
    engine::ui::Node node;
    node.position_type = engine::ui::PositionType::Absolute;
    node.right = Val::px(0);
    node.bottom = Val::px(10);
    node.width = Val::vw(40);
    node.height = Val::px(292);
    node.flex_direction = engine::ui::FlexDirection::Column;
    node.justify_content = engine::ui::JustifyContent::End;
    ui::LabelStyle style{ui::text_font(fonts->orbitron, 16.0F),
                         ui::TextColor{ui::color(theme->text_box_background_color)}, ui::centered()};
    // The box starts hidden, while each line has a visibility of its own and is later faded by its
    // alpha.
    commands
        .spawn(node, ui::BackgroundColor{{0, 0, 0, 0.5F}}, engine::render::Visibility::Hidden,
               engine::Name{"Messages"}, MessageBox{}, game::HudClickable{}, ui::Pickable::ignore(), ui::ZIndex{400}, ui::ui_layers())
        .with_children([&](engine::ChildBuilder& b) {
            // The number of labels fixes how many messages can be seen at once; each starts as a
            // single space, the same text the update uses for an unused line.
            for (std::size_t i = 0; i < line_count; ++i)
                b.spawn(ui::label(" ", style), engine::render::Visibility::Visible, ui::Pickable::ignore());
        });
}

void despawn_message_box(Commands commands, Query<Entity, engine::With<MessageBox>> boxes) {
    for (auto [e] : boxes) commands.entity(e).despawn();
}

void update_messages_visibility(engine::State<GameState> state, engine::OptRes<resources::VisibleHudElements> hud,
                                Res<MessageBuffer> buffer, Res<ui::Theme> theme, Res<engine::RealTime> time,
                                Query<Entity, Mut<engine::render::Visibility>, engine::With<MessageBox>> boxes,
                                Query<Mut<ui::Text>, Mut<ui::TextColor>> lines, Query<const engine::Children> kids) {
    auto box = boxes.single();
    if (!box) return;
    auto& [root, visibility] = *box;
    auto kids_row = kids.get(root);
    if (!kids_row || std::get<0>(*kids_row).empty()) return;
    const auto& children = std::get<0>(*kids_row);
    // The box shows only in the Game state and with the HUD's message element switched on; a
    // missing HUD resource counts as off.
    const bool shown = state.get() == GameState::Game && hud && hud->messages;
    visibility.set_if_neq(shown ? engine::render::Visibility::Visible : engine::render::Visibility::Hidden);
    const double now = time->elapsed_secs_f64();
    const std::size_t n = children.size();
    for (std::size_t i = 0; i < n; ++i) {
        auto row = lines.get(children[i]);
        if (!row) continue;
        auto& [text, color] = *row;
        const std::size_t k = n - 1 - i;
        if (k < buffer->messages.size()) {
            const ChatMessage& m = buffer->messages[k];
            ui::Color c = faction_color(*theme, m.faction);
            c.a = line_alpha(shown, m.received_secs, now);
            // Text and colour are written only when they differ, which spares unchanged lines a
            // rewrite on each update.
            if (text->value != m.text) text.set(ui::Text{m.text});
            if (!(color->color == c)) color.set(ui::TextColor{c});
        } else {
            ui::Color c = ui::color(theme->neutral_color);
            // An unused line keeps its place in the column but is fully transparent.
            c.a = 0.0F;
            if (text->value != " ") text.set(ui::Text{" "});
            if (!(color->color == c)) color.set(ui::TextColor{c});
        }
    }
}

}  // namespace

// The chain stamps before it draws, so a new message has its time in the same update. Stamping
// also runs without a box, so a message pushed then ages all the same.
void MessagesPlugin::build(engine::App& app) const {
    app.add_systems(engine::OnEnter{GameState::ConnectGameServer}, clear_messages)
        .add_systems(engine::OnEnter{GameState::FactionSelection}, spawn_message_box)
        .add_systems(engine::OnEnter{GameState::ShowLobbies}, despawn_message_box)
        .add_systems(engine::OnEnter{GameState::InLobby}, despawn_message_box)
        .add_systems(engine::Update,
                     engine::chain(stamp_messages, engine::system(update_messages_visibility)
                                                       .run_if(engine::any_with_component<MessageBox>)));
}

}  // namespace client::ecs::messages
