/*
 * Turns Announce messages into one large overlay label and fades it by real time. Showing stores
 * the start, hold and fade times in AnnouncementOverlay; on later updates the fade system derives
 * the alpha from them and despawns the label once there is none. Entering the connect, lobby list
 * or lobby state removes it early.
 */
#include "client/ecs/announcement.hpp"

#include <algorithm>

#include "client/assets/mod.hpp"
#include "engine/app/app.hpp"

namespace client::ecs::announcement {

using engine::Commands;
using engine::Entity;
using engine::Query;
using engine::Res;
using game_state::GameState;

std::optional<float> announcement_alpha(const AnnouncementOverlay& o, double t) {
    // Tested first, so zero hold and zero fade end at once. With hold 3 and fade 1, t = 2 gives 1,
    // t = 3.25 gives 0.75 and t = 4 gives none.
    if (t >= o.hold_secs + o.fade_secs) return std::nullopt;
    if (t < o.hold_secs) return 1.0F;
    // Keeps a zero fade out of the division below.
    if (o.fade_secs <= 0.0) return 0.0F;
    return static_cast<float>(std::clamp(1.0 - (t - o.hold_secs) / o.fade_secs, 0.0, 1.0));
}

namespace {

void show_announcement(Commands commands, engine::MessageReader<Announce> messages, Res<assets::FontAssets> fonts,
                       Res<ui::Theme> theme, Res<engine::RealTime> time,
                       Query<Entity, engine::With<AnnouncementOverlay>> shown) {
    // Of several waiting messages only the newest gets a label.
    const Announce* last = messages.last();
    if (!last) return;
    // Old overlays go before the new one is spawned, so announcements replace each other instead
    // of overlapping.
    for (auto [e] : shown) commands.entity(e).despawn();
    ui::LabelStyle style{ui::text_font(fonts->orbitron, 128.0F), ui::TextColor{ui::color(theme->text_color)},
                         ui::centered()};
    engine::ui::Node node;
    node.position_type = engine::ui::PositionType::Absolute;
    node.top = engine::ui::Val::vh(35);
    node.width = engine::ui::Val::vw(100);
    commands.spawn(ui::label(last->text, style), engine::Name{"Announcement"}, node, ui::Pickable::ignore(),
                   ui::ZIndex{500},
                   AnnouncementOverlay{time->elapsed_secs_f64(), static_cast<double>(last->hold_secs),
                                       static_cast<double>(last->fade_secs)});
}

void fade_announcement(Commands commands, Res<engine::RealTime> time, Res<ui::Theme> theme,
                       Query<Entity, const AnnouncementOverlay, engine::Mut<ui::TextColor>> shown) {
    const double now = time->elapsed_secs_f64();
    for (auto [e, overlay, color] : shown) {
        auto alpha = announcement_alpha(overlay, now - overlay.shown_secs);
        if (!alpha) {
            commands.entity(e).despawn();
            continue;
        }
        // The colour is rebuilt from the theme on each pass, so the alpha replaces the old value
        // rather than multiplying into it, and a changed theme colour shows at once.
        ui::Color c = ui::color(theme->text_color);
        c.a = *alpha;
        color.set(ui::TextColor{c});
    }
}

void despawn_announcement(Commands commands, Query<Entity, engine::With<AnnouncementOverlay>> shown) {
    for (auto [e] : shown) commands.entity(e).despawn();
}

}  // namespace

void AnnouncementPlugin::build(engine::App& app) const {
    app.add_message<Announce>()
        .add_systems(engine::OnEnter{GameState::ConnectGameServer}, despawn_announcement)
        .add_systems(engine::OnEnter{GameState::ShowLobbies}, despawn_announcement)
        .add_systems(engine::OnEnter{GameState::InLobby}, despawn_announcement)
        .add_systems(engine::Update,
                     engine::system(show_announcement)
                         .run_if(engine::resource_exists<assets::FontAssets> && engine::resource_exists<ui::Theme>),
                     engine::system(fade_announcement).run_if(engine::any_with_component<AnnouncementOverlay>));
}

}  // namespace client::ecs::announcement
