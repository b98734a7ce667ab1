/*
 * Turns NotificationMessage events into a short stack of boxes at the side of the screen. One
 * stack node is spawned at startup; show_notifications then adds boxes under it, renews the
 * lifetime of a box that already says the same, and drops the oldest when the stack is full.
 */
#include "client/ecs/notification.hpp"

#include <vector>

#include "client/ui/widgets.hpp"
#include "engine/app/app.hpp"
#include "model/model.hpp"

namespace client::ecs::notification {

using engine::Commands;
using engine::Entity;
using engine::Query;
using engine::Res;
using engine::ui::Val;
using resources::NotificationMessage;

namespace {

// Positions are relative to the window: the stack spans 75 to 95 percent of its width and starts 5
// percent from the top.
void spawn_stack(Commands commands) {
    engine::ui::Node node;
    node.position_type = engine::ui::PositionType::Absolute;
    node.left = Val::vw(75);
    node.top = Val::vh(5);
    node.width = Val::vw(20);
    node.flex_direction = engine::ui::FlexDirection::Column;
    node.row_gap = Val::px(8);
    commands.spawn(NotificationStack{}, node, ui::Pickable::ignore(), ui::ZIndex{500}, engine::Name{"Notifications"},
                   ui::ui_layers());
}

void show_notifications(Commands commands, engine::MessageReader<NotificationMessage> messages,
                        Res<assets::FontAssets> fonts, Res<ui::Theme> theme,
                        Query<Entity, engine::With<NotificationStack>> stacks, Query<const Notification> entries,
                        Query<const engine::Children> children) {
    if (messages.is_empty()) return;
    auto stack_row = stacks.single();
    if (!stack_row) return;
    const Entity stack = std::get<0>(*stack_row);

    struct Entry {
        Entity entity;
        std::string text;
        bool is_error;
    };
    // A working copy of the stack, in child order. Spawns and despawns go through commands, so
    // within one batch this list, and not the queries, tells what the stack will hold.
    std::vector<Entry> list;
    if (auto kids = children.get(stack))
        for (Entity child : std::get<0>(*kids))
            if (auto row = entries.get(child)) list.push_back({child, std::get<0>(*row).text, std::get<0>(*row).is_error});

    for (const NotificationMessage& m : messages.read()) {
        auto same = std::find_if(list.begin(), list.end(),
                                 [&](const Entry& e) { return e.text == m.text && e.is_error == m.is_error; });
        // The same text with the same error flag gets a fresh lifetime and keeps its place; an
        // error and a plain notice with equal text stay separate.
        if (same != list.end()) {
            commands.entity(same->entity).insert(model::RemainingLifetime{notification_lifetime});
            continue;
        }
        // The front is the oldest because new entries are added at the end. Erasing it from the
        // list as well keeps the count right for the next message.
        while (list.size() >= max_notifications) {
            commands.entity(list.front().entity).despawn();
            list.erase(list.begin());
        }
        ui::LabelStyle style{ui::text_font(fonts->orbitron, 18.0F),
                             ui::TextColor{ui::color(m.is_error ? theme->error_color : theme->text_color)},
                             ui::centered()};
        auto entry = commands.spawn(ui::notification_box(*theme), Notification{m.text, m.is_error},
                                    model::RemainingLifetime{notification_lifetime});
        entry.with_children([&](engine::ChildBuilder& b) { b.spawn(ui::label(m.text, style)); });
        commands.entity(stack).add_child(entry.id());
        // Lets a repeat later in the same batch find this entry.
        list.push_back({entry.id(), m.text, m.is_error});
    }
}

}  // namespace

void NotificationPlugin::build(engine::App& app) const {
    app.add_message<NotificationMessage>()
        .add_systems(engine::Startup, spawn_stack)
        .add_systems(engine::Update, engine::system(show_notifications)
                                         .run_if(engine::resource_exists<assets::FontAssets> &&
                                                 engine::resource_exists<ui::Theme>));
}

}  // namespace client::ecs::notification
