/*
 * Builds the settings screen on entering the Settings state and removes it on leaving. A slider
 * move reaches setting_changed, which writes the volume into the shared Settings resource and
 * saves it once the change is final. Entities are tied together by components: the slider carries
 * a VolumeSetting that says which volume it edits, and the label beside it carries the slider's
 * entity id. update_percent_labels follows that id to keep the text in step.
 */
#include "client/ecs/settings.hpp"

#include <algorithm>
#include <cmath>

#include "client/assets/mod.hpp"
#include "client/ui/interaction.hpp"
#include "client/ui/slider.hpp"
#include "client/ui/widgets.hpp"
#include "engine/app/app.hpp"
#include "engine/log/log.hpp"

namespace client::ecs::settings {

using engine::Commands;
using engine::Entity;
using engine::Query;
using engine::Res;
using engine::ui::Val;
using game_state::GameState;

namespace {
constexpr engine::log::Logger lg{"client::ecs::settings"};

// One row of the screen. spawn_ui builds a slider and a label for each entry of the table below,
// in table order.
struct SettingRow {
    const char* text;
    VolumeSetting setting;
};
constexpr SettingRow setting_rows[] = {{"Music volume", VolumeSetting::MusicVolume},
                                       {"Effect volume", VolumeSetting::EffectsVolume}};

// Anything other than MusicVolume counts as effects, here and in setting_changed, so a third
// volume needs a new case in both places.
float value_of(const client::settings::Settings& s, VolumeSetting v) {
    return v == VolumeSetting::MusicVolume ? s.music : s.effects;
}
}  // namespace

std::string percent_text(float value) {
    // In float, as the value is held: widened to double first, a dragged 0.285 lands below the half.
    const float percent = std::max(0.0F, std::round(value * 100.0F));
    // The value is whole and at least 0 by now, so the cast drops no fraction: 0.285 gives 28.5,
    // then 29 and "29%". A NaN ends as "0%", because std::max keeps its first argument when the
    // comparison is false.
    return std::to_string(static_cast<long long>(percent)) + "%";
}

void setting_changed(engine::On<ui::SliderValueChange> ev, Query<const VolumeSetting> sliders,
                     engine::ResMut<client::settings::Settings> settings) {
    // The event's target is the slider, and its VolumeSetting picks the field to write. A target
    // without that component is ignored.
    auto row = sliders.get(ev.target());
    if (!row) return;
    // Whatever the slider reports, the stored volume stays within 0 to 1.
    const float v = std::clamp(ev->value, 0.0F, 1.0F);
    auto& s = settings.get_mut();
    (std::get<0>(*row) == VolumeSetting::MusicVolume ? s.music : s.effects) = v;
    // Moves during a drag change only the resource, which keeps file writes down to one per final
    // change. If saving fails, the new volume still holds in memory and the failure is just
    // logged.
    if (!ev->is_final) return;
    if (auto error = client::settings::save_settings(s)) lg.warn("Could not save the settings: {}", error->message);
}

namespace {

void spawn_ui(Commands commands, Res<assets::FontAssets> fonts, Res<ui::Theme> theme,
              Res<client::settings::Settings> settings, engine::OptRes<ui::SettingsOrigin> origin) {
    const ui::LabelStyle style{ui::text_font(fonts->orbitron, 20.0F), ui::TextColor{ui::color(theme->text_color)},
                               ui::centered()};
    // SettingsOrigin names the state that "Back" returns to. Without that resource the target is
    // PreAuthentication.
    const GameState back_to = origin ? origin->state : GameState::PreAuthentication;
    commands.spawn(ui::ui_layout(engine::ui::FlexDirection::Column), SettingsUi{})
        .with_children([&](engine::ChildBuilder& root) {
            auto back = ui::back_button(root, fonts->orbitron, *theme, "Back");
            ui::add_back_action(back, static_cast<std::uint8_t>(back_to));
            root.spawn(ui::label("Settings", style));

            engine::ui::Node list;
            list.width = Val::vw(50);
            list.height = Val::vh(60);
            list.margin = engine::ui::UiRect::all(Val::px(10));
            list.flex_direction = engine::ui::FlexDirection::Column;
            list.overflow = engine::ui::Overflow::scroll_y();
            root.spawn(list, ui::BackgroundColor{ui::color(theme->text_box_background_color)}, ui::ScrollPosition{},
                       ui::Hovered{}, SettingsList{}, engine::Name{"Settings list"}, ui::ui_layers())
                .with_children([&](engine::ChildBuilder& rows) {
                    for (const SettingRow& setting : setting_rows) {
                        engine::ui::Node row;
                        row.flex_direction = engine::ui::FlexDirection::Row;
                        row.align_items = engine::ui::AlignItems::Center;
                        row.justify_content = engine::ui::JustifyContent::SpaceBetween;
                        row.padding = engine::ui::UiRect::all(Val::px(10));
                        // Rows keep their full height, so a list that is too long overflows and
                        // scrolls instead of squeezing its rows.
                        row.flex_shrink = 0.0F;
                        rows.spawn(row, engine::Name{setting.text}, ui::ui_layers())
                            .with_children([&](engine::ChildBuilder& r) {
                                r.spawn(ui::label(setting.text, style));
                                engine::ui::Node box;
                                box.flex_direction = engine::ui::FlexDirection::Row;
                                box.align_items = engine::ui::AlignItems::Center;
                                box.column_gap = Val::px(15);
                                r.spawn(box, ui::ui_layers()).with_children([&](engine::ChildBuilder& b) {
                                    // Slider and label both start from this one value. They must
                                    // agree at spawn, as the label is later rewritten only after a
                                    // change of the slider.
                                    const float value = value_of(*settings, setting.setting);
                                    auto slider = ui::slider::spawn_slider(b, *theme, value, 0.05F, Val::vw(20),
                                                                           setting.setting);
                                    // Observed on each slider separately; the handler is the same
                                    // for both volumes and tells them apart by the VolumeSetting
                                    // handed to spawn_slider.
                                    slider.observe(setting_changed);
                                    engine::ui::Node percent;
                                    // A minimum width limits how far the slider shifts as the text
                                    // grows from "5%" to "100%".
                                    percent.min_width = Val::px(60);
                                    b.spawn(ui::label(percent_text(value), style), percent,
                                            PercentLabel{slider.id()});
                                });
                            });
                    }
                });
        });
}

void despawn_ui(Commands commands, Query<Entity, engine::With<SettingsUi>> roots) {
    // The focus resource is dropped along with the screen, even when no single root is found
    // below.
    commands.remove_resource<ui::FocusElement>();
    if (auto root = roots.single()) commands.entity(std::get<0>(*root)).despawn();
}

// Loops over the labels because the link runs from label to slider. The second query matches just
// the sliders whose value changed, so a lookup that finds nothing means the text can stay.
void update_percent_labels(Query<engine::Mut<ui::Text>, const PercentLabel> labels,
                           Query<const ui::SliderValue, engine::Changed<ui::SliderValue>> changed) {
    for (auto [text, label] : labels) {
        auto slider = changed.get(label.slider);
        if (!slider) continue;
        // Different values can round to the same percent: going from 0.501 to 0.502 leaves "50%",
        // and the text is then not written again.
        text.set_if_neq(ui::Text{percent_text(std::get<0>(*slider).value)});
    }
}

}  // namespace

void SettingsPlugin::build(engine::App& app) const {
    using engine::in_state;
    // Labels and scrolling run only in the Settings state, the one in which their entities exist.
    app.add_systems(engine::OnEnter{GameState::Settings}, spawn_ui)
        .add_systems(engine::OnExit{GameState::Settings}, despawn_ui)
        .add_systems(engine::Update, engine::group(update_percent_labels, ui::scroll_list<SettingsList>)
                                         .run_if(in_state(GameState::Settings)));
}

}  // namespace client::ecs::settings
